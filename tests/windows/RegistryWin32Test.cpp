/*
 * Checks how the saved port and speed choices are stored in and loaded from the current user's
 * registry. The helpers read and write the values directly through the Win32 API, so the program's
 * own code is judged against what the registry really holds. The fixture saves the two values,
 * deletes the key before each test, and restores them afterwards. Since the tests share one key,
 * they must not run at the same time.
 */
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line/LineSpeeds.h"
#include "settings/PersistedChoices.h"
#include "settings/Registry.h"

namespace ks {
namespace {

const wchar_t* const SettingsKey = L"Software\\Norvik\\Kadrix7342";

struct RawValue {
    DWORD type;
    std::vector<BYTE> bytes;
};

// Gives a value with its type and bytes as stored, or nothing if it can't be read.
std::optional<RawValue> ReadRaw(const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    // The first call has no buffer and just asks for the size. RRF_NOEXPAND keeps an expandable
    // string as it was written.
    if (RegGetValueW(HKEY_CURRENT_USER, SettingsKey, name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                     nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RawValue value{type, std::vector<BYTE>(size)};
    if (RegGetValueW(HKEY_CURRENT_USER, SettingsKey, name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                     value.bytes.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second call sets `size` to what it delivered, which can be less than the room first
    // asked for.
    value.bytes.resize(size);
    return value;
}

void WriteRaw(const wchar_t* name, const RawValue& value) {
    // A failed ASSERT leaves this helper only; the calling test is marked as failed but goes on.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, SettingsKey, name, value.type, value.bytes.data(),
                              static_cast<DWORD>(value.bytes.size())),
              ERROR_SUCCESS);
}

// Lays a number out in the registry's little-endian order: 11 becomes 0B 00 00 00 and -1 becomes
// FF FF FF FF.
RawValue Dword(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {REG_DWORD,
            {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8), static_cast<BYTE>(bits >> 16),
             static_cast<BYTE>(bits >> 24)}};
}

RawValue Text(const std::wstring& text) {
    const auto* first = reinterpret_cast<const BYTE*>(text.c_str());
    // The terminating null belongs to a REG_SZ value, hence size + 1: the text "2" takes 4 bytes
    // with Windows' two-byte wchar_t.
    return {REG_SZ, std::vector<BYTE>(first, first + (text.size() + 1) * sizeof(wchar_t))};
}

bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The settings key of the user running the tests, removed for each test and put back after,
// so that a run on a real Windows machine leaves the operator's choices as they were.
class SettingsKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // All three are read before the delete, which takes the key and its values away.
        hadKey_ = KeyExists();
        savedCom_ = ReadRaw(L"Com");
        savedSpeed_ = ReadRaw(L"Speed");
        RegDeleteTreeW(HKEY_CURRENT_USER, SettingsKey);
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, SettingsKey);
        // A user who had no key gets none from the test run.
        if (!hadKey_) return;
        HKEY key = nullptr;
        // The key is made again even when neither value was saved, because it may have existed
        // without them.
        RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr);
        RegCloseKey(key);
        if (savedCom_) WriteRaw(L"Com", *savedCom_);
        if (savedSpeed_) WriteRaw(L"Speed", *savedSpeed_);
    }

  private:
    bool hadKey_ = false;
    std::optional<RawValue> savedCom_;
    std::optional<RawValue> savedSpeed_;
};

TEST_F(SettingsKeyTest, FirstRunLoadsTheDefaultsAndCreatesNothing) {
    const PortAndSpeed choices = LoadPortAndSpeedChoices();
    EXPECT_EQ(choices.portIndex, DefaultPortIndex);
    EXPECT_EQ(choices.speedIndex, DefaultSpeedIndex);
    // Loading must not leave a key behind, as reading is no reason to write.
    EXPECT_FALSE(KeyExists());
}

TEST_F(SettingsKeyTest, SaveCreatesTheKeyWithTwoDwords) {
    SavePersistedChoices(5, 0);
    const auto com = ReadRaw(L"Com");
    const auto speed = ReadRaw(L"Speed");
    ASSERT_TRUE(com && speed);
    EXPECT_EQ(com->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(com->bytes, Dword(5).bytes);
    EXPECT_EQ(speed->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(speed->bytes, Dword(0).bytes);

    // A second save replaces the values in place; 11 and 6 are also accepted as in range by the
    // load test below.
    SavePersistedChoices(11, 6);
    EXPECT_EQ(ReadRaw(L"Com")->bytes, Dword(11).bytes);
    EXPECT_EQ(ReadRaw(L"Speed")->bytes, Dword(6).bytes);
}

TEST_F(SettingsKeyTest, LoadAppliesWhatTheRegistryHolds) {
    struct Case {
        const char* what;
        std::optional<RawValue> com;
        std::optional<RawValue> speed;
        int portIndex;
        int speedIndex;
    };
    // A number out of range costs just its own choice: Com 12 falls back to the default while
    // Speed 3 is kept. A Com of the wrong type ends the load, so Speed 3 is dropped too; a Speed
    // of the wrong type comes after Com and leaves Com 2 in force.
    const Case cases[] = {
        {"both in range", Dword(11), Dword(3), 11, 3},
        {"Com past the list", Dword(12), Dword(3), DefaultPortIndex, 3},
        {"Com negative", Dword(-1), std::nullopt, DefaultPortIndex, DefaultSpeedIndex},
        {"only Speed", std::nullopt, Dword(6), DefaultPortIndex, 6},
        {"Com a string stops the load", Text(L"2"), Dword(3), DefaultPortIndex, DefaultSpeedIndex},
        {"Speed a string keeps Com", Dword(2), Text(L"3"), 2, DefaultSpeedIndex},
        {"Com a QWORD", RawValue{REG_QWORD, {2, 0, 0, 0, 0, 0, 0, 0}}, Dword(3), DefaultPortIndex,
         DefaultSpeedIndex},
        {"key without values", std::nullopt, std::nullopt, DefaultPortIndex, DefaultSpeedIndex},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty key, so a value that the case leaves out is really absent
        // and not left from the case before.
        RegDeleteTreeW(HKEY_CURRENT_USER, SettingsKey);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        if (c.com) WriteRaw(L"Com", *c.com);
        if (c.speed) WriteRaw(L"Speed", *c.speed);
        const PortAndSpeed choices = LoadPortAndSpeedChoices();
        EXPECT_EQ(choices.portIndex, c.portIndex) << c.what;
        EXPECT_EQ(choices.speedIndex, c.speedIndex) << c.what;
    }
}

TEST_F(SettingsKeyTest, KeyOpenedForReadingRefusesWrites) {
    SavePersistedChoices(3, 4);
    TRegistry registry;
    // This path starts with a backslash, unlike SettingsKey, yet both reach the same key, as the 4
    // read next shows.
    ASSERT_TRUE(registry.OpenKeyReadOnly("\\Software\\Norvik\\Kadrix7342"));
    EXPECT_EQ(registry.ReadInteger("Speed").value, 4);
    EXPECT_EQ(registry.WriteInteger("Speed", 1), RegistryStatus::Refused);
    // The refusal is checked in the registry as well: the value must still be 4, not the 1 that
    // was offered.
    EXPECT_EQ(ReadRaw(L"Speed")->bytes, Dword(4).bytes);
}

}  // namespace
}  // namespace ks
