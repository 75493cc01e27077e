/*
 * Tests TRegistry, which keeps registry-style keys and values in a text file in the .reg export
 * format. The tests put a file in place, open a key read-only or for writing, and check the
 * returned values and statuses as well as the exact text on disk. A key must be open before a
 * value can be read or written; without one those calls answer NoKeyOpen. A write has reached the
 * file by the time WriteInteger returns, so several tests compare the file while the registry
 * object is still alive. A fresh TRegistry is used where the answer must come from disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SettingsFileFixture.h"
#include "platform/ConfigPaths.h"
#include "settings/Registry.h"

namespace ks {
namespace {

namespace fs = std::filesystem;

// The leading backslash makes the path count from the root whatever key is open; the file spells
// the same key with HKEY_CURRENT_USER in front.
constexpr const char* KeyPath = "\\Software\\Norvik\\Kadrix7342";
using test::Header;
using test::KeyFile;
using test::Section;

class SettingsStore : public test::SettingsFileFixture {};

// The type decides, not the bytes: hex(4) lists a dword's bytes lowest first, so 0b,00,00,00 reads
// as 11, while four bytes under plain hex are binary and fail. Eight bytes under hex(4) fail too,
// though the first four would give 5. The last case spreads one key over two sections spelled in
// different case; their values are merged, and the Com of the key between them must not be taken.
TEST_F(SettingsStore, ReadIntegerGivesOnlyDwordsOfAtMostFourBytes) {
    struct Case {
        const char* what;
        std::string file;
        std::optional<std::int32_t> value;  // none: the read fails
        bool exists = true;
    } const cases[] = {
        {"dword", KeyFile("\"Com\"=dword:00000005\n"), 5},
        {"largest int32", KeyFile("\"Com\"=dword:7fffffff\n"), INT32_MAX},
        {"two's complement", KeyFile("\"Com\"=dword:ffffffff\n"), -1},
        {"smallest int32", KeyFile("\"Com\"=dword:80000000\n"), INT32_MIN},
        {"upper-case hex digits", KeyFile("\"Com\"=dword:0000000B\n"), 11},
        {"name in other case", KeyFile("\"COM\"=dword:00000003\n"), 3},
        {"dword in hex form", KeyFile("\"Com\"=hex(4):0b,00,00,00\n"), 11},
        {"dword in hex form over two lines", KeyFile("\"Com\"=hex(4):0b,00,\\\n  00,00\n"), 11},
        {"dword of eight bytes", KeyFile("\"Com\"=hex(4):05,00,00,00,00,00,00,00\n"), std::nullopt},
        {"string", KeyFile("\"Com\"=\"5\"\n"), std::nullopt},
        {"qword", KeyFile("\"Com\"=hex(b):05,00,00,00,00,00,00,00\n"), std::nullopt},
        {"binary", KeyFile("\"Com\"=hex:05,00,00,00\n"), std::nullopt},
        {"expandable string", KeyFile("\"Com\"=hex(2):35,00,00,00\n"), std::nullopt},
        {"multi-string", KeyFile("\"Com\"=hex(7):35,00,00,00,00,00\n"), std::nullopt},
        {"no value of that name", KeyFile("\"Speed\"=dword:00000005\n"), std::nullopt, false},
        {"CRLF line ends and a byte order mark",
         "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\r\n\"Com\"=dword:00000007\r\n",
         7},
        {"comments, a default value and odd names around it",
         KeyFile("; saved by hand\n@=\"text\"\n\"a \\\"quoted\\\" name\"=\"x\"\n"
                 "\"Com\"=dword:00000002\n"),
         2},
        {"a name given twice ends as the last line says",
         KeyFile("\"Com\"=\"5\"\n\"Com\"=dword:00000004\n"), 4},
        {"sections split",
         KeyFile("\"Speed\"=dword:00000001\n") +
             "\n[HKEY_CURRENT_USER\\Software\\Other]\n\"Com\"=\"x\"\n\n"
             "[hkey_current_user\\software\\norvik\\kadrix7342]\n"
             "\"Com\"=dword:00000009\n",
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(c.file);
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKeyReadOnly(KeyPath));
        // A value of any type exists; only its read fails.
        EXPECT_EQ(registry.ValueExists("Com"), c.exists);
        const RegistryInteger read = registry.ReadInteger("Com");
        if (c.value) {
            EXPECT_EQ(read.status, RegistryStatus::Ok);
            EXPECT_EQ(read.value, *c.value);
        } else {
            EXPECT_EQ(read.status, c.exists ? RegistryStatus::WrongType : RegistryStatus::NoValue);
        }
    }
}

// Enough keys, and values in one key, that the lookups outgrow their first tables many times.
TEST_F(SettingsStore, EveryKeyAndValueOfALargeFileIsFoundWhateverItsCase) {
    constexpr int Count = 3000;
    std::string file = Header;
    char line[96];
    // The index is stored as the value's own number, so reading back i proves that the right entry
    // was found.
    for (int i = 0; i < Count; ++i) {
        std::snprintf(line, sizeof line, "\n[HKEY_CURRENT_USER\\Software\\Vendor\\K%d]\n", i);
        file += line;
        std::snprintf(line, sizeof line, "\"V%d\"=dword:%08x\n", i, i);
        file += line;
    }
    file += "\n";
    file += Section;
    for (int i = 0; i < Count; ++i) {
        std::snprintf(line, sizeof line, "\"Value%d\"=dword:%08x\n", i, i);
        file += line;
    }
    file += "\"Value7\"=dword:ffffffff\n";  // given again: the last line wins
    PutFile(file);

    for (const int i : {0, 1, 4, 5, 1023, 1024, 2047, 2999}) {
        SCOPED_TRACE(i);
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKeyReadOnly("\\SOFTWARE\\vendor\\k" + std::to_string(i)));
        // A char, not "v": GCC 12 at -O3 warns falsely (-Wrestrict) on a one-letter literal +
        // std::string.
        EXPECT_EQ(registry.ReadInteger('v' + std::to_string(i)).value, i);
        // The file puts V(i+1) under the next key, or nowhere for the last index, so finding it
        // here would mean that keys mix up their values.
        EXPECT_EQ(registry.ReadInteger('V' + std::to_string(i + 1)).status,
                  RegistryStatus::NoValue);
        ASSERT_TRUE(registry.OpenKeyReadOnly(KeyPath));
        EXPECT_EQ(registry.ReadInteger("VALUE" + std::to_string(i)).value, i == 7 ? -1 : i);
    }
    TRegistry registry;
    // The numbers written end at 2999, so this is the first key, and below it the first value,
    // that must not be found.
    EXPECT_FALSE(registry.OpenKeyReadOnly("\\Software\\Vendor\\K3000"));
    ASSERT_TRUE(registry.OpenKeyReadOnly(KeyPath));
    EXPECT_FALSE(registry.ValueExists("Value3000"));
}

// One line that cannot be read refuses the whole file, even where Com itself is well formed or the
// bad line concerns another key. Accepting the rest could let a later save write the file back
// without the lines that were not understood.
TEST_F(SettingsStore, FileThatCannotBeUnderstoodIsAKeyThatCannotBeOpened) {
    struct Case {
        const char* what;
        // Texts with zero bytes are built with an explicit length, since a plain literal would end
        // at its first zero. The length has to be counted again when such a text changes.
        std::string file;
    } const cases[] = {
        {"garbage", "\x01\x02 not a registry file \xff"},
        {"empty file", ""},
        {"older export format", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n"},
        {"UTF-16 export cut short in its first line",
         std::string("\xFF\xFEW\0i\0n\0d\0o\0w\0s\0", 16) + std::string(" \0R\0", 4)},
        {"UTF-16 of an odd length",
         test::Utf16LeFile(KeyFile("\"Com\"=dword:00000005\n")) + std::string(1, '\0')},
        {"UTF-16 ending in half a surrogate pair",
         test::Utf16LeFile(KeyFile("; a smile \n")) + std::string("\x3D\xD8", 2)},
        {"UTF-16 with a lone second half of a pair",
         test::Utf16LeFile(KeyFile("; a smile ")) + std::string("\x00\xDC\n\0", 4)},
        {"UTF-16 big-endian export", "\xFE\xFF" + std::string("\0W\0i\0n\0d\0o\0w\0s\0 \0R", 17)},
        {"value before any key", std::string(Header) + "\"Com\"=dword:00000005\n" + Section},
        {"bad dword digits", KeyFile("\"Com\"=dword:0000000g\n")},
        {"dword of nine digits", KeyFile("\"Com\"=dword:000000005\n")},
        {"bad hex byte", KeyFile("\"Com\"=hex:05,0x\n")},
        {"hex list cut short", KeyFile("\"Com\"=hex:05,00,\\\n")},
        {"string with no closing quote", KeyFile("\"Com\"=\"5\n")},
        {"text after a string", KeyFile("\"Com\"=\"5\" 6\n")},
        {"unknown type", KeyFile("\"Com\"=int:5\n")},
        {"name with no equals sign", KeyFile("\"Com\" dword:00000005\n")},
        {"stray line", KeyFile("Com=5\n")},
        {"value deletion", KeyFile("\"Com\"=-\n")},
        {"key deletion",
         KeyFile("\"Com\"=dword:00000005\n") + "\n[-HKEY_CURRENT_USER\\Software\\Other]\n"},
        {"unclosed key line", KeyFile("") + "[HKEY_CURRENT_USER\\Software\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(c.file);
        TRegistry registry;
        EXPECT_FALSE(registry.OpenKeyReadOnly(KeyPath));
        // A save must not destroy a file it cannot understand.
        EXPECT_FALSE(registry.OpenKey(KeyPath, true));
        EXPECT_EQ(FileText(), c.file);
        EXPECT_FALSE(registry.ValueExists("Com"));
        // A failed open on a fresh object leaves no key open, so the read answers NoKeyOpen and
        // not NoValue.
        EXPECT_EQ(registry.ReadInteger("Com").status, RegistryStatus::NoKeyOpen);
    }
}

// An ordinary open of a pipe for reading blocks until something opens it for writing, and nothing
// here does. Both opens must therefore turn the pipe down without waiting on it, or the test would
// hang.
TEST_F(SettingsStore, SomethingOtherThanAFileInItsPlaceCannotBeOpened) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
    } const cases[] = {
        {"folder", [](const std::string& path) { fs::create_directories(path); }},
        {"pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left at the path; the pipe could not be made where the
        // folder still stands.
        fs::remove_all(FolderPath());
        fs::create_directories(FolderPath());
        c.make(FilePath());
        TRegistry registry;
        EXPECT_FALSE(registry.OpenKeyReadOnly(KeyPath));
        EXPECT_FALSE(registry.OpenKey(KeyPath, true));
    }
}

TEST_F(SettingsStore, NoFileIsNoKeyUntilOneIsCreated) {
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKeyReadOnly(KeyPath));
    // Opening without create must leave the disk alone, down to the settings folder itself.
    EXPECT_FALSE(registry.OpenKey(KeyPath, false));
    EXPECT_FALSE(fs::exists(FolderPath()));

    // Creating a key writes the header and an empty section at once, before any value, so the new
    // object below can already open it from disk.
    ASSERT_TRUE(registry.OpenKey(KeyPath, true));
    EXPECT_EQ(FileText(), KeyFile(""));
    EXPECT_FALSE(registry.ValueExists("Com"));
    EXPECT_TRUE(TRegistry().OpenKeyReadOnly(KeyPath));
}

TEST_F(SettingsStore, WritesMakeTheExportFormatAndReadBack) {
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(KeyPath, true));
        EXPECT_EQ(registry.WriteInteger("Com", 5), RegistryStatus::Ok);
        EXPECT_EQ(registry.WriteInteger("Speed", 0), RegistryStatus::Ok);
    }
    EXPECT_EQ(FileText(),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n"
              "\"Com\"=dword:00000005\n"
              "\"Speed\"=dword:00000000\n");

    // The order matters: the check after the loop expects the last value, INT32_MAX, as 7fffffff.
    const std::int32_t values[] = {0, 11, -1, INT32_MIN, INT32_MAX};
    for (const std::int32_t value : values) {
        SCOPED_TRACE(value);
        {
            TRegistry registry;
            ASSERT_TRUE(registry.OpenKey(KeyPath, true));
            EXPECT_EQ(registry.WriteInteger("Com", value), RegistryStatus::Ok);
        }
        // A fresh object has to load the file, so this reads what was stored and not what the
        // writer still holds.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKeyReadOnly(KeyPath));
        EXPECT_EQ(registry.ReadInteger("Com").value, value);
    }
    EXPECT_NE(FileText().find("\"Com\"=dword:7fffffff\n"), std::string::npos);
}

TEST_F(SettingsStore, NegativeValueIsStoredAsItsTwosComplement) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(KeyPath, true));
    EXPECT_EQ(registry.WriteInteger("Com", -1), RegistryStatus::Ok);
    EXPECT_EQ(registry.WriteInteger("Speed", INT32_MIN), RegistryStatus::Ok);
    // The sign goes into the bits: -1 becomes ffffffff and INT32_MIN 80000000, in lower case and
    // at the full eight digits.
    EXPECT_EQ(FileText(), KeyFile("\"Com\"=dword:ffffffff\n\"Speed\"=dword:80000000\n"));
}

// Writing Com finds the line named com, keeps its spelling and place, and turns its string into a
// dword. Speed is new and goes after the key's last value, ahead of the blank line; at the end of
// the file it would belong to the Other key. That key's own Com stays 1.
TEST_F(SettingsStore, WriteKeepsWhatItDoesNotTouchInItsPlace) {
    const std::string before =
        "Windows Registry Editor Version 5.00\n"
        "; kept by hand\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Norvik]\n"
        "\"Owner\"=\"a \\\"quoted\\\" name\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n"
        "\"Window\"=hex:01,02,\\\n"
        "  03,04\n"
        "; the port\n"
        "\"com\"=\"COM3\"\n"
        "\"Big\"=hex(b):01,00,00,00,00,00,00,00\n"
        "@=\"default\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "\"Com\"=dword:00000001\n";
    PutFile(before);
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(KeyPath, true));
        EXPECT_EQ(registry.WriteInteger("Com", 2), RegistryStatus::Ok);
        EXPECT_EQ(registry.WriteInteger("Speed", 3), RegistryStatus::Ok);
    }
    EXPECT_EQ(FileText(),
              "Windows Registry Editor Version 5.00\n"
              "; kept by hand\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Norvik]\n"
              "\"Owner\"=\"a \\\"quoted\\\" name\"\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n"
              "\"Window\"=hex:01,02,\\\n"
              "  03,04\n"
              "; the port\n"
              "\"com\"=dword:00000002\n"
              "\"Big\"=hex(b):01,00,00,00,00,00,00,00\n"
              "@=\"default\"\n"
              "\"Speed\"=dword:00000003\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Other]\n"
              "\"Com\"=dword:00000001\n");
}

TEST_F(SettingsStore, CreatingTheKeyKeepsOtherKeys) {
    const std::string other = "\n[HKEY_CURRENT_USER\\Software\\Other]\n\"A\"=dword:00000001\n";
    PutFile(Header + other);
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKeyReadOnly(KeyPath));
    // The new section goes at the end of the file with a blank line before it. The failed
    // read-only open above does not keep the same object from creating the key.
    ASSERT_TRUE(registry.OpenKey(KeyPath, true));
    EXPECT_EQ(registry.WriteInteger("Com", 1), RegistryStatus::Ok);
    EXPECT_EQ(FileText(), Header + other + "\n" + Section + "\"Com\"=dword:00000001\n");
}

TEST_F(SettingsStore, ReplaceLeavesNoTemporaryFileAndKeepsPermissions) {
    PutFile(KeyFile("\"Com\"=dword:00000001\n"));
    // Sets a mode that a newly created file does not usually get, so a save that put a new file in
    // place without carrying the mode over would fail the last check.
    ASSERT_EQ(::chmod(FilePath().c_str(), 0600), 0);
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(KeyPath, true));
        EXPECT_EQ(registry.WriteInteger("Com", 4), RegistryStatus::Ok);
        EXPECT_EQ(registry.WriteInteger("Speed", 2), RegistryStatus::Ok);
    }
    // A temporary file left behind would show up as a second entry.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Kadrix7342.reg"});
    struct stat info {};
    ASSERT_EQ(::stat(FilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SettingsStore, CreatesEveryFolderOnTheWay) {
    // None of the folders not, yet and Norvik exists, so making just the last one would fail. The
    // object is created after the variable changes and must write to the new place.
    const std::string deeper = home_ + "/not/yet";
    ::setenv("XDG_CONFIG_HOME", deeper.c_str(), 1);
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(KeyPath, true));
    EXPECT_EQ(registry.WriteInteger("Speed", 6), RegistryStatus::Ok);
    EXPECT_TRUE(fs::is_regular_file(deeper + "/Norvik/Kadrix7342.reg"));
}

TEST_F(SettingsStore, RefusedWritesFailAndChangeNothing) {
    const std::string before = KeyFile("\"Com\"=dword:00000001\n");
    PutFile(before);

    TRegistry reader;
    ASSERT_TRUE(reader.OpenKeyReadOnly(KeyPath));
    // A key opened read-only answers Refused, while an object that never opened one answers
    // NoKeyOpen; the file check below covers both.
    EXPECT_EQ(reader.WriteInteger("Com", 2), RegistryStatus::Refused);

    TRegistry closed;
    EXPECT_EQ(closed.WriteInteger("Com", 2), RegistryStatus::NoKeyOpen);
    EXPECT_EQ(FileText(), before);

    // The folder turns into a file between the open and the write: no folder, no file to replace.
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey(KeyPath, true));
    // A file where the folder should be stops the write for root as well, which permission bits
    // would not do.
    fs::remove_all(FolderPath());
    std::ofstream(FolderPath()) << "in the way";
    EXPECT_EQ(writer.WriteInteger("Com", 2), RegistryStatus::Refused);
    // The open key still shows what the file last held.
    EXPECT_EQ(writer.ReadInteger("Com").value, 1);
}

TEST_F(SettingsStore, KeyThatCannotBeCreatedIsNotOpened) {
    // With a file in the folder's place the new key cannot be stored. The open itself has to fail
    // then, or the caller would go on to write values into a key that is not on disk.
    std::ofstream(FolderPath()) << "in the way";
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(KeyPath, true));
    EXPECT_EQ(registry.WriteInteger("Com", 2), RegistryStatus::NoKeyOpen);
}

TEST_F(SettingsStore, PathsCountFromTheRootOrFromTheOpenKey) {
    PutFile(KeyFile("\"Com\"=dword:00000003\n"));
    struct Step {
        const char* path;
        bool opens;
        const char* currentAfter;
    } const steps[] = {
        {"\\Software\\Norvik", true, "Software\\Norvik"},  // a parent of a stored key
        {"Kadrix7342", true, "Software\\Norvik\\Kadrix7342"},
        {"\\Software\\\\Norvik", false, "Software\\Norvik\\Kadrix7342"},
        {"\\Software\\Missing", false, "Software\\Norvik\\Kadrix7342"},
        {"\\software\\NORVIK\\kadrix7342", true, "software\\NORVIK\\kadrix7342"},
    };
    TRegistry registry;
    // A leading backslash starts at the root; without one the path goes on from the open key, so
    // Kadrix7342 opens under Software\Norvik. A failed open leaves the earlier key open, as the
    // third and fourth steps show, and a doubled backslash makes a path fail. The current path
    // repeats the spelling asked for, not the one in the file.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        EXPECT_EQ(registry.OpenKeyReadOnly(step.path), step.opens);
        EXPECT_EQ(registry.CurrentPath(), step.currentAfter);
    }
    EXPECT_EQ(registry.ReadInteger("Com").value, 3);

    registry.CloseKey();
    EXPECT_EQ(registry.CurrentPath(), "");
    EXPECT_FALSE(registry.ValueExists("Com"));
    EXPECT_EQ(registry.ReadInteger("Com").status, RegistryStatus::NoKeyOpen);
    // With no key open there is nothing to go on from, so here a path without a leading backslash
    // counts from the root.
    EXPECT_TRUE(registry.OpenKeyReadOnly("Software\\Norvik\\Kadrix7342"));
}

}  // namespace
}  // namespace ks
