/*
 * Checks that test::AppConfigHome hides the user's settings key while it lives, puts it back when
 * destroyed, and turns settings text into registry values and back. Around each test and data row,
 * init copies the vendor's key aside and deletes it, and cleanup restores it, so a test begins
 * with no vendor key. The free functions reach the registry by direct Win32 calls, so what the
 * object does is compared with an independent reading.
 */
#include <windows.h>

#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "AppConfigHome.h"

namespace ks {
namespace {

const wchar_t* const VendorKey = L"Software\\Norvik";
const wchar_t* const SettingsKey = L"Software\\Norvik\\Kadrix7342";
// Where the test keeps the vendor's key meanwhile, by a means other than the one under test.
const wchar_t* const KeptKey = L"Software\\ks7342-test-kept";

// The defaulted comparison covers all four fields, so a value that comes back with the same bytes
// but another type counts as different.
struct RawValue {
    std::wstring key;  // under HKEY_CURRENT_USER
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;

    bool operator==(const RawValue&) const = default;
};

// Lays the number out lowest byte first, as REG_DWORD is stored: 11 becomes 0b 00 00 00.
RawValue Dword(std::wstring key, std::wstring name, DWORD value) {
    return {std::move(key),
            std::move(name),
            REG_DWORD,
            {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
             static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)}};
}

// The terminating zero is part of the stored bytes, hence the + 1: five letters give 12 bytes.
// Read returns it too, so leaving it out would break the comparison.
RawValue Text(std::wstring key, std::wstring name, const std::wstring& text) {
    const auto* first = reinterpret_cast<const BYTE*>(text.c_str());
    return {std::move(key), std::move(name), REG_SZ,
            std::vector<BYTE>(first, first + (text.size() + 1) * sizeof(wchar_t))};
}

// Also false when the key exists but cannot be opened for reading.
bool KeyExists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Gives nullopt on any failure, so a missing value and one larger than the 4096-byte buffer look
// the same to the caller.
std::optional<RawValue> Read(const std::wstring& key, const std::wstring& name) {
    RawValue value{key, name, REG_NONE, std::vector<BYTE>(4096)};
    auto size = static_cast<DWORD>(value.bytes.size());
    // RRF_NOEXPAND keeps a REG_EXPAND_SZ value as stored, with its variables unexpanded.
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                     &value.type, value.bytes.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The call has set size to the bytes really stored; without the cut, the rest of the buffer
    // would spoil the comparison.
    value.bytes.resize(size);
    return value;
}

// RegSetKeyValueW creates the key when it does not exist, so tests can write below keys that init
// has just removed.
bool Write(const RawValue& value) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, value.key.c_str(), value.name.c_str(), value.type,
                           value.bytes.data(),
                           static_cast<DWORD>(value.bytes.size())) == ERROR_SUCCESS;
}

// Adds to whatever the target already holds and removes nothing there, so callers that want an
// exact copy delete the target first.
bool CopyTree(const wchar_t* from, const wchar_t* to) {
    HKEY source = nullptr;
    HKEY target = nullptr;
    bool copied = false;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, from, 0, KEY_READ, &source) == ERROR_SUCCESS &&
        RegCreateKeyExW(HKEY_CURRENT_USER, to, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target,
                        nullptr) == ERROR_SUCCESS) {
        // With a null subkey, the source's own values are copied along with the keys below it.
        copied = RegCopyTreeW(source, nullptr, target) == ERROR_SUCCESS;
    }
    if (source != nullptr) RegCloseKey(source);
    if (target != nullptr) RegCloseKey(target);
    return copied;
}

using Values = std::vector<RawValue>;

}  // namespace

// The settings the window's suites start from: the key empty for the test, and the user's key,
// whatever it held, as it was afterwards.
class AppConfigHomeWin32Test : public QObject {
    Q_OBJECT

  private:
    // Set in init and read in cleanup; tells an absent vendor key from an empty one.
    bool hadVendorKey_ = false;

  private slots:
    void init() {
        hadVendorKey_ = KeyExists(VendorKey);
        // Values left here by an earlier run would otherwise mix with the copy and end up in the
        // vendor's key at cleanup.
        RegDeleteTreeW(HKEY_CURRENT_USER, KeptKey);
        if (hadVendorKey_) QVERIFY(CopyTree(VendorKey, KeptKey));
        RegDeleteTreeW(HKEY_CURRENT_USER, VendorKey);
    }
    void cleanup() {
        // Deleting comes first because CopyTree merges: values written by the test would otherwise
        // survive next to the restored ones.
        RegDeleteTreeW(HKEY_CURRENT_USER, VendorKey);
        if (!hadVendorKey_) return;
        // On failure QVERIFY returns, so the kept copy is not deleted below.
        QVERIFY(CopyTree(KeptKey, VendorKey));
        RegDeleteTreeW(HKEY_CURRENT_USER, KeptKey);
    }

    void TheKeyIsEmptyMeanwhileAndAsBeforeAfter_data() {
        QTest::addColumn<Values>("before");
        QTest::newRow("no vendor key") << Values{};
        QTest::newRow("another key of the vendor's")
            << Values{Dword(L"Software\\Norvik\\Other", L"Com", 2)};
        // Covers two numbers, non-ASCII text, and a subkey whose unnamed default value is binary.
        QTest::newRow("choices, a text and a key below")
            << Values{Dword(SettingsKey, L"Com", 7), Dword(SettingsKey, L"Speed", 2),
                      Text(SettingsKey, L"Заметка", L"Проба"),
                      RawValue{std::wstring(SettingsKey) + L"\\Below", L"", REG_BINARY, {1, 2, 3}}};
    }
    void TheKeyIsEmptyMeanwhileAndAsBeforeAfter() {
        QFETCH(Values, before);
        for (const RawValue& value : before) QVERIFY(Write(value));
        // Taken after the row's values are written: false for the empty row, true for the others.
        // The object must not leave an empty vendor key behind either.
        const bool hadVendorKey = KeyExists(VendorKey);
        {
            // The inner braces end the object's life, so the checks after them see what its
            // destructor put back.
            const test::AppConfigHome home;
            QVERIFY(!KeyExists(SettingsKey));
            QCOMPARE(home.ReadSettings(), QByteArray());
            QVERIFY(
                home.WriteSettings("Windows Registry Editor Version 5.00\n\n"
                                   "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n"
                                   "\"Com\"=dword:00000003\n"));
            // This 3 is still in place when the object goes, so in the last row it must give way
            // to the earlier 7.
            QVERIFY(Read(SettingsKey, L"Com") == Dword(SettingsKey, L"Com", 3));
        }
        for (const RawValue& value : before) QVERIFY(Read(value.key, value.name) == value);
        QCOMPARE(KeyExists(VendorKey), hadVendorKey);
        if (before.empty()) QVERIFY(!KeyExists(SettingsKey));
    }

    // The text goes into the registry as the window reads it, and comes back as it was written.
    void SettingsTextMeetsTheRegistry() {
        const test::AppConfigHome home;
        // The round trip is compared byte for byte, so this must be exactly the form ReadSettings
        // produces, down to lower-case eight-digit numbers, the order of values and the blank line
        // between keys.
        const QByteArray text =
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n"
            "\"Com\"=dword:0000000b\n"
            "\"Speed\"=dword:ffffffff\n"
            "\"Заметка\"=\"Проба\"\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342\\Below]\n"
            "@=hex:01,02,03\n";
        QVERIFY(home.WriteSettings(text));
        QVERIFY(Read(SettingsKey, L"Com") == Dword(SettingsKey, L"Com", 11));
        QVERIFY(Read(SettingsKey, L"Speed") == Dword(SettingsKey, L"Speed", 0xffffffff));
        QVERIFY(Read(SettingsKey, L"Заметка") == Text(SettingsKey, L"Заметка", L"Проба"));
        QCOMPARE(home.ReadSettings(), text);
    }

    // What is written replaces what was kept, as a settings file does.
    void WritingReplacesTheKey() {
        const test::AppConfigHome home;
        // Written directly, past the object; the text below names only Com, so Speed would survive
        // if the text were merged into the key.
        QVERIFY(Write(Dword(SettingsKey, L"Speed", 4)));
        QVERIFY(
            home.WriteSettings("Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n"
                               "\"Com\"=dword:00000001\n"));
        QVERIFY(!Read(SettingsKey, L"Speed"));
    }

    // Nothing is written that the object would not put back.
    void TextOutsideTheSettingsKeyIsRefused_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("the vendor's key") << QByteArray(
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Norvik]\n"
            "\"Com\"=dword:00000001\n");
        // The settings key's whole path is a prefix of this one, so a plain prefix comparison
        // would wrongly accept it.
        QTest::newRow("a key that starts alike") << QByteArray(
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix73420]\n");
        QTest::newRow("another root") << QByteArray(
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvik\\Kadrix7342]\n\"Com\"=dword:00000001\n");
        // Has neither the header line nor a key line.
        QTest::newRow("no export") << QByteArray("\"Com\"=dword:00000001\n");
    }
    void TextOutsideTheSettingsKeyIsRefused() {
        QFETCH(QByteArray, text);
        const test::AppConfigHome home;
        QVERIFY(!home.WriteSettings(text));
        // The return value alone is not enough: these look for anything written under the current
        // user before the refusal.
        QVERIFY(!KeyExists(L"Software\\Norvik\\Kadrix73420"));
        QVERIFY(!Read(VendorKey, L"Com"));
        QVERIFY(!KeyExists(SettingsKey));
    }
};

}  // namespace ks

// Runs without a Qt application object, as these tests use no event loop.
QTEST_APPLESS_MAIN(ks::AppConfigHomeWin32Test)
#include "AppConfigHomeWin32Test.moc"
