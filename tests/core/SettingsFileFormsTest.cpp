/*
 * Checks that a settings file keeps its form on disk when the port and speed choices are loaded
 * and saved: its size limit, encoding, line ends and comment lines. The tests put exact bytes in
 * the fixture's folder, go through LoadPortAndSpeedChoices and SavePersistedChoices, and compare
 * the whole file afterwards. Where UTF-16 is wanted, the text is put together as UTF-8 first and
 * converted last, by the fixture's own converter.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "SettingsFileFixture.h"
#include "line/LineSpeeds.h"
#include "settings/PersistedChoices.h"
#include "settings/RegFileBackend.h"
#include "settings/Registry.h"

namespace ks {
namespace {

using test::Header;
using test::KeyFile;
using test::Section;
using test::Utf16LeFile;

constexpr const char* KeyPath = "\\Software\\Norvik\\Kadrix7342";

class SettingsFileForms : public test::SettingsFileFixture {};

// The line end follows the last line too, so an empty last entry becomes a blank line at the end
// of the file.
std::string Joined(const std::vector<std::string>& lines, const std::string& lineEnd) {
    std::string text;
    for (const std::string& line : lines) text += line + lineEnd;
    return text;
}

// Changes the first match alone. The text must contain it: a failed find gives npos, and replace
// then throws std::out_of_range.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST_F(SettingsFileForms, FileOverTheSizeLimitIsAKeyThatCannotBeOpened) {
    struct Case {
        const char* what;
        std::size_t size;  // of the file on disk
        bool utf16;
        bool opens;
    } const cases[] = {
        {"UTF-8 at the limit", MaxRegFileBytes, false, true},
        {"UTF-8 one byte over", MaxRegFileBytes + 1, false, false},
        {"UTF-16 at the limit", MaxRegFileBytes, true, true},
        {"UTF-16 one character over", MaxRegFileBytes + 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key with "Com" = 2, padded to the size by a comment.
        const std::string bare = KeyFile("\"Com\"=dword:00000002\n; \n");
        // The limit counts bytes but the padding is made of characters, and an x takes two bytes
        // in UTF-16. Measuring the encoded text for bareSize counts the byte order mark in as
        // well.
        const std::size_t unit = c.utf16 ? 2 : 1;
        const std::size_t bareSize = c.utf16 ? Utf16LeFile(bare).size() : bare.size();
        const std::string text = KeyFile("\"Com\"=dword:00000002\n; " +
                                         std::string((c.size - bareSize) / unit, 'x') + "\n");
        const std::string file = c.utf16 ? Utf16LeFile(text) : text;
        // Proves the padding came out even; a remainder would be lost in the division and leave
        // the file a byte short of the size under test.
        ASSERT_EQ(file.size(), c.size);
        PutFile(file);

        TRegistry registry;
        EXPECT_EQ(registry.OpenKeyReadOnly(KeyPath), c.opens);
        // A key that cannot be opened gives the default port instead of the stored 2.
        EXPECT_EQ(LoadPortAndSpeedChoices().portIndex, c.opens ? 2 : DefaultPortIndex);

        // "Com" keeps its length and is written; "Speed" would make the file longer than the
        // limit and is refused. A file over the limit is not touched at all.
        SavePersistedChoices(4, 1);
        // Eight hex digits replace eight, so a file exactly at the limit stays exactly at the
        // limit.
        const std::string saved = Replaced(text, "dword:00000002", "dword:00000004");
        EXPECT_EQ(FileText(), !c.opens ? file : c.utf16 ? Utf16LeFile(saved) : saved);
    }
}

// A key as regedit exports it, and the same key after a save of port 4 and speed 1: the values
// change in place, a new one goes at the end of its key, and the rest stays as it was.
const std::vector<std::string> ExportBefore = {
    "Windows Registry Editor Version 5.00",
    "",
    "[HKEY_CURRENT_USER\\Software\\Norvik]",
    "",
    "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]",
    "\"Com\"=dword:00000002",
    "\"Оператор\"=\"Иванов ✓ 🙂\"",
    "\"Path\"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,4c,00,\\",
    "  45,00,25,00,00,00",
    "",
};
// Speed goes after the second line of the continued Path value and ahead of the blank line that
// ends the key. The emoji in the operator's name takes a surrogate pair in UTF-16, so a conversion
// that handles single units alone would damage it.
const std::vector<std::string> ExportAfter = {
    "Windows Registry Editor Version 5.00",
    "",
    "[HKEY_CURRENT_USER\\Software\\Norvik]",
    "",
    "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]",
    "\"Com\"=dword:00000004",
    "\"Оператор\"=\"Иванов ✓ 🙂\"",
    "\"Path\"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,4c,00,\\",
    "  45,00,25,00,00,00",
    "\"Speed\"=dword:00000001",
};

TEST_F(SettingsFileForms, SaveKeepsTheEncodingAndLineEndsTheFileWasFoundIn) {
    struct Case {
        const char* what;
        std::string (*encode)(const std::string& text);
        const char* lineEnd;
    } const cases[] = {
        {"UTF-16LE with CRLF, as regedit writes it",
         [](const std::string& t) { return Utf16LeFile(t); }, "\r\n"},
        {"UTF-16LE with LF", [](const std::string& t) { return Utf16LeFile(t); }, "\n"},
        {"UTF-8 with LF", [](const std::string& t) { return t; }, "\n"},
        {"UTF-8 with CRLF", [](const std::string& t) { return t; }, "\r\n"},
        {"UTF-8 with a byte order mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; },
         "\r\n"},
    };
    // The same encode function makes both the file put there and the file expected, so a changed
    // encoding, byte order mark or line end shows up as a difference.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(c.encode(Joined(ExportBefore, c.lineEnd)));
        // The export holds no Speed line, so the speed falls back to its default while the port is
        // still read.
        const PortAndSpeed loaded = LoadPortAndSpeedChoices();
        EXPECT_EQ(loaded.portIndex, 2);
        EXPECT_EQ(loaded.speedIndex, DefaultSpeedIndex);

        SavePersistedChoices(4, 1);
        EXPECT_EQ(FileText(), c.encode(Joined(ExportAfter, c.lineEnd)));
        const PortAndSpeed reloaded = LoadPortAndSpeedChoices();
        EXPECT_EQ(reloaded.portIndex, 4);
        EXPECT_EQ(reloaded.speedIndex, 1);
    }
}

TEST_F(SettingsFileForms, FirstSaveIntoAWindowsExportWritesItsForm) {
    // The program's own key is not in the file yet, so the form has to be taken from the header
    // and another key's lines. The new section must come out in UTF-16LE with CRLF, set off by a
    // blank line.
    const std::string other = "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"A\"=\"б\"\r\n";
    PutFile(Utf16LeFile("Windows Registry Editor Version 5.00\r\n" + other));
    SavePersistedChoices(4, 1);
    EXPECT_EQ(FileText(), Utf16LeFile("Windows Registry Editor Version 5.00\r\n" + other +
                                      "\r\n[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\r\n"
                                      "\"Com\"=dword:00000004\r\n\"Speed\"=dword:00000001\r\n"));
}

TEST_F(SettingsFileForms, CommentLinesKeepTheirCarriageReturnsAcrossASave) {
    const std::string crlfHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::string crlfSection = "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\r\n";
    struct Case {
        const char* what;
        std::string before;
        std::string after;  // once port 4 and speed 1 are saved
    } const cases[] = {
        {"CR before the LF of a file of LF lines", KeyFile("; note\r\n\"Com\"=dword:00000002\n"),
         KeyFile("; note\r\n\"Com\"=dword:00000004\n\"Speed\"=dword:00000001\n")},
        {"two CRs", KeyFile("\"Com\"=dword:00000002\n; note\r\r\n"),
         KeyFile("\"Com\"=dword:00000004\n; note\r\r\n\"Speed\"=dword:00000001\n")},
        {"comment before the first key",
         std::string(Header) + "; top\r\r\n\n" + Section + "\"Com\"=dword:00000002\n",
         std::string(Header) + "; top\r\r\n\n" + Section +
             "\"Com\"=dword:00000004\n\"Speed\"=dword:00000001\n"},
        {"comment closing a file with a CR and no LF", KeyFile("\"Com\"=dword:00000002\n; end\r"),
         KeyFile("\"Com\"=dword:00000004\n; end\r\n\"Speed\"=dword:00000001\n")},
        {"CR inside the comment", KeyFile("; a\rb\n\"Com\"=dword:00000002\n"),
         KeyFile("; a\rb\n\"Com\"=dword:00000004\n\"Speed\"=dword:00000001\n")},
        {"extra CR in a file of CRLF lines",
         crlfHeader + crlfSection + "; note\r\r\n\"Com\"=dword:00000002\r\n",
         crlfHeader + crlfSection +
             "; note\r\r\n\"Com\"=dword:00000004\r\n\"Speed\"=dword:00000001\r\n"},
        {"extra CR in a Windows export",
         Utf16LeFile(crlfHeader + crlfSection + "; note\r\r\n\"Com\"=dword:00000002\r\n"),
         Utf16LeFile(crlfHeader + crlfSection +
                     "; note\r\r\n\"Com\"=dword:00000004\r\n\"Speed\"=dword:00000001\r\n")},
    };
    // A save must tell the line end from a CR that belongs to the comment. In a file of CRLF
    // lines, two CRs before the LF are one CR of the comment and one of the line end; in a file of
    // LF lines both are the comment's. Where the last comment has no LF, one is added, or the new
    // Speed line would become part of that comment.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(c.before);
        EXPECT_EQ(LoadPortAndSpeedChoices().portIndex, 2);
        SavePersistedChoices(4, 1);
        EXPECT_EQ(FileText(), c.after);
    }
}

}  // namespace
}  // namespace ks
