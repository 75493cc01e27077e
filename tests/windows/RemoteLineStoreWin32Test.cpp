/*
 * Checks how a remote line's address is kept as a registry value named after its COM port. One
 * test goes through the program both ways and looks at the stored string in between; the others
 * write raw values and ask the program what it makes of them. The tests share a single value,
 * which the fixture removes before and after each of them.
 */
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line/RemoteLineEntry.h"

namespace ks {
namespace {

const wchar_t* const ProgramKey = L"Software\\Norvik\\Kadrix7342";
// Com and ComValue must name the same number, since the program is asked by the one and the
// registry by the other.
constexpr int Com = 29;
const wchar_t* const ComValue = L"COM29";

// COMn's value as the registry holds it, read past the program.
std::optional<std::wstring> ReadString(const wchar_t* name) {
    wchar_t text[256];
    // The size counts bytes, not characters: 512 here. A longer value, or one that is not REG_SZ,
    // makes the call fail and gives nothing.
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, ProgramKey, name, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(text);
}

void WriteRaw(DWORD type, const std::vector<BYTE>& bytes) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, ProgramKey, ComValue, type, bytes.data(),
                              static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

// Gives the characters with their terminating null. A text that already ends in a null thus gets a
// second one, which is how a REG_MULTI_SZ list ends.
std::vector<BYTE> StringBytes(const std::wstring& text) {
    const auto* first = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(first, first + (text.size() + 1) * sizeof(wchar_t));
}

class RemoteLineStoreWin32Test : public ::testing::Test {
  protected:
    // Removing first as well clears what an interrupted run may have left.
    void SetUp() override { Remove(); }
    void TearDown() override { Remove(); }
    static void Remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, ProgramKey, ComValue); }
};

TEST_F(RemoteLineStoreWin32Test, AnAddressPlacedIsAStringValueBesideTheSettingsAndReadsBack) {
    for (const char* text : {"tcp://127.0.0.1:4001", "rfc2217://gw1:4002", "tcp://[::1]:23"}) {
        SCOPED_TRACE(text);
        const std::optional<RemoteAddress> address = ParseRemoteAddress(text);
        ASSERT_TRUE(address);
        ASSERT_TRUE(PlaceRemoteLineEntry(Com, *address));
        const std::optional<std::wstring> stored = ReadString(ComValue);
        ASSERT_TRUE(stored);
        // Widens the text character by character, which is enough as the addresses are plain
        // ASCII.
        EXPECT_EQ(*stored, std::wstring(text, text + std::char_traits<char>::length(text)));
        const std::optional<RemoteAddress> back = RemoteLineEntry(Com);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Text(), text);
        EXPECT_FALSE(RemoteLineEntry(Com + 1)) << "another COM name has no entry";
    }
}

TEST_F(RemoteLineStoreWin32Test, AStringWrittenByAnotherProgramMakesTheEntry) {
    // As an operator's reg add would write it, with a line end after the address.
    WriteRaw(REG_SZ, StringBytes(L"RFC2217://gw1:4001\r\n"));
    const std::optional<RemoteAddress> address = RemoteLineEntry(Com);
    ASSERT_TRUE(address);
    // The entry comes back with its scheme in lower case and without the line end.
    EXPECT_EQ(address->Text(), "rfc2217://gw1:4001");
}

TEST_F(RemoteLineStoreWin32Test, WithoutAnAddressThereIsNoEntry) {
    // Relies on SetUp having removed the value; the cases below then overwrite it one after
    // another.
    EXPECT_FALSE(RemoteLineEntry(Com)) << "no value";
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    // 6 + 600 + 5 characters make 611, in the form of an address but too long to be accepted.
    const std::wstring tooLong = L"tcp://" + std::wstring(600, L'a') + L":4001";
    // Some cases fail by their text, others by their type: the REG_BINARY and REG_MULTI_SZ ones
    // hold a well-formed address and still make no entry.
    const std::vector<Case> cases = {
        {"a port's name", REG_SZ, StringBytes(L"COM3")},
        {"a device path", REG_SZ, StringBytes(L"/dev/ttyUSB0")},
        {"an address without a port", REG_SZ, StringBytes(L"tcp://gw1")},
        {"an empty string", REG_SZ, StringBytes(L"")},
        {"an address longer than any entry", REG_SZ, StringBytes(tooLong)},
        {"an integer", REG_DWORD, {7, 0, 0, 0}},
        {"an address as bytes",
         REG_BINARY,
         {'t', 'c', 'p', ':', '/', '/', 'g', 'w', '1', ':', '4', '0', '0', '1'}},
        {"several strings", REG_MULTI_SZ, StringBytes(std::wstring(L"tcp://gw1:4001\0", 15))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRaw(c.type, c.bytes);
        EXPECT_FALSE(RemoteLineEntry(Com));
    }
}

}  // namespace
}  // namespace ks
