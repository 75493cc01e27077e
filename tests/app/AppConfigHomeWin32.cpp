/*
 * Gives a test an empty settings key in the real registry and puts the former content back
 * afterwards. Both directions go through a KeyTree: TakeTree lists names with the Win32 calls and
 * fetches the values through RegistryBackend, and PutTree writes such a list back. WriteSettings
 * and ReadSettings stand between that list and the registry export text, converting strings on the
 * way. The store must exist before anything under test touches the settings, since its constructor
 * takes the copy that its destructor restores.
 */
#include <windows.h>

#include <QtGlobal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppConfigHome.h"
#include "platform/win32/WideText.h"
#include "settings/RegFileFormat.h"
#include "settings/RegistryBackend.h"

namespace ks::test {
namespace {

// Export sections carry this root in front of the path, KeyTree paths do not; it is added or cut
// off where the two meet.
constexpr std::string_view RootName = "HKEY_CURRENT_USER";
constexpr std::string_view SettingsKey = "Software\\Norvik\\Kadrix7342";
// Creating the settings key can create this parent too, so the store notes whether it was there
// beforehand.
constexpr std::string_view VendorKey = "Software\\Norvik";

// One key's values, by its path under HKEY_CURRENT_USER.
struct KeyValues {
    std::string path;
    std::vector<std::pair<std::string, RegistryData>> values;
};

// A key and the keys under it, each after its parent.
using KeyTree = std::vector<KeyValues>;

// A key opened for listing what it holds; the core's registry reads values by name only.
class ListedKey {
  public:
    // A key that is missing or cannot be opened is no error here: the handle stays null and
    // IsOpen() tells.
    explicit ListedKey(std::string_view path) {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, os::Utf8ToWide(path).c_str(), 0, KEY_READ, &key_) !=
            ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~ListedKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    ListedKey(const ListedKey&) = delete;
    ListedKey& operator=(const ListedKey&) = delete;

    bool IsOpen() const { return key_ != nullptr; }
    std::vector<std::string> ValueNames() const { return Names(true); }
    std::vector<std::string> SubkeyNames() const { return Names(false); }

  private:
    // Enumerates by index until a call does not succeed. Running out of entries is the usual end;
    // any other error also ends the list, with the names found so far.
    std::vector<std::string> Names(bool values) const {
        std::vector<std::string> names;
        // Room for the longest value name the registry allows; key names are shorter.
        std::wstring name(16384, L'\0');
        for (DWORD i = 0;; ++i) {
            // The call takes the buffer's room in this variable and returns the name's length in
            // it. Without a fresh value each turn, a short name would leave too little room for a
            // longer one after it.
            auto length = static_cast<DWORD>(name.size());
            const LSTATUS status = values ? RegEnumValueW(key_, i, name.data(), &length, nullptr,
                                                          nullptr, nullptr, nullptr)
                                          : RegEnumKeyExW(key_, i, name.data(), &length, nullptr,
                                                          nullptr, nullptr, nullptr);
            if (status != ERROR_SUCCESS) return names;
            names.push_back(os::WideToUtf8(std::wstring_view(name.data(), length)));
        }
    }

    HKEY key_ = nullptr;
};

bool KeyExists(std::string_view path) {
    return ListedKey(path).IsOpen();
}

// Adds the key and then, by recursion, what lies under it. A key that cannot be opened is left out
// with its whole subtree, and a value that cannot be read is left out alone.
void AddTree(RegistryBackend& registry, const std::string& path, KeyTree& tree) {
    const ListedKey listed(path);
    const std::unique_ptr<RegistryKey> key = registry.OpenKey(path, KeyAccess::Read, false);
    if (!listed.IsOpen() || key == nullptr) return;
    KeyValues kept{path, {}};
    for (const std::string& name : listed.ValueNames()) {
        if (std::optional<RegistryData> data = key->QueryValue(name)) {
            kept.values.emplace_back(name, std::move(*data));
        }
    }
    tree.push_back(std::move(kept));
    for (const std::string& name : listed.SubkeyNames())
        AddTree(registry, path + '\\' + name, tree);
}

KeyTree TakeTree(RegistryBackend& registry, std::string_view path) {
    KeyTree tree;
    AddTree(registry, std::string(path), tree);
    return tree;
}

// Stops at the first failure and leaves what was written until then. An empty tree succeeds
// without creating a key, which is how a settings key that did not exist stays absent.
bool PutTree(RegistryBackend& registry, const KeyTree& tree) {
    for (const KeyValues& kept : tree) {
        const std::unique_ptr<RegistryKey> key = registry.OpenKey(kept.path, KeyAccess::Full, true);
        if (key == nullptr) return false;
        for (const auto& [name, data] : kept.values) {
            if (!key->SetValue(name, data)) return false;
        }
    }
    return true;
}

bool DeleteTree(std::string_view path) {
    const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, os::Utf8ToWide(path).c_str());
    // A key that is already gone counts as deleted, so callers need not check for it first.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// The registry keeps a string as UTF-16 with its terminating zero, the export as UTF-8 text;
// every other type has the same bytes in both.
RegistryData ToExport(RegistryData data) {
    if (data.type != RegSz) return data;
    // The size is counted in whole UTF-16 units, so an odd last byte is dropped. The bytes 41 00
    // 00 00 make two units, and without the closing zero the export gets the single byte 41.
    std::wstring text(data.bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.bytes.data(), text.size() * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    const std::string utf8 = os::WideToUtf8(text);
    return {RegSz, {utf8.begin(), utf8.end()}};
}

RegistryData FromExport(RegistryData data) {
    if (data.type != RegSz) return data;
    const std::wstring text = os::Utf8ToWide(
        std::string_view(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size()));
    const auto* first = reinterpret_cast<const std::uint8_t*>(text.c_str());
    // c_str() ends in a zero, so one unit more than size() may be copied. The text "19" becomes
    // the six bytes 31 00 39 00 00 00.
    return {RegSz, {first, first + (text.size() + 1) * sizeof(wchar_t)}};
}

// The keys an export names, if all are the settings key or under it: a test writes nothing that
// it would not put back.
std::optional<KeyTree> SettingsKeysOf(const RegFileDocument& document) {
    const std::string settingsName = std::string(RootName) + '\\' + std::string(SettingsKey);
    KeyTree tree;
    for (const RegFileSection& section : document.Sections()) {
        const std::string& name = section.KeyName();
        // The backslash in the prefix keeps out a sibling key whose name merely begins with the
        // same characters. One section outside refuses the whole document.
        if (name != settingsName && !name.starts_with(settingsName + '\\')) return std::nullopt;
        // Cuts the root's 17 characters and the backslash after them, so the path begins with
        // "Software".
        KeyValues kept{name.substr(RootName.size() + 1), {}};
        for (const RegFileItem& item : section.Items()) {
            if (item.isValue) kept.values.emplace_back(item.name, FromExport(item.data));
        }
        tree.push_back(std::move(kept));
    }
    return tree;
}

}  // namespace

// The settings key as it was before the test, kept in memory and put back when the test ends.
class AppConfigHome::Store {
  public:
    // Members are initialised in the order of their declaration: the registry must come before the
    // copy read through it, and both notes are taken before the body deletes the key.
    Store()
        : registry(CurrentUserRegistry()),
          hadVendorKey_(KeyExists(VendorKey)),
          before_(TakeTree(*registry, SettingsKey)) {
        // A test that started on someone's choices would pass or fail by them.
        if (!DeleteTree(SettingsKey)) qFatal("the settings key cannot be emptied for the test");
    }
    ~Store() {
        // The vendor key goes last, and only if it was absent at the start; there was then nothing
        // under it to restore.
        const bool restored = DeleteTree(SettingsKey) && PutTree(*registry, before_) &&
                              (hadVendorKey_ || DeleteTree(VendorKey));
        if (!restored) qWarning("the settings key could not be put back as it was");
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::unique_ptr<RegistryBackend> registry;

  private:
    const bool hadVendorKey_;
    const KeyTree before_;
};

AppConfigHome::AppConfigHome() : store_(std::make_unique<Store>()) {}

// Defined here, where Store is a complete type, as unique_ptr needs to delete it.
AppConfigHome::~AppConfigHome() = default;

bool AppConfigHome::WriteSettings(const QByteArray& text) const {
    const std::optional<RegFileDocument> document =
        ParseRegFile(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!document) return false;
    const std::optional<KeyTree> tree = SettingsKeysOf(*document);
    // Deletion waits until the text has been parsed and its keys checked, so a refused text leaves
    // the kept settings as they were.
    return tree && DeleteTree(SettingsKey) && PutTree(*store_->registry, *tree);
}

QByteArray AppConfigHome::ReadSettings() const {
    const KeyTree tree = TakeTree(*store_->registry, SettingsKey);
    if (tree.empty()) return {};
    RegFileDocument document;
    for (const KeyValues& kept : tree) {
        RegFileSection& section = document.SectionFor(std::string(RootName) + '\\' + kept.path);
        for (const auto& [name, data] : kept.values) section.SetValue(name, ToExport(data));
    }
    const std::optional<std::string> bytes = FormatRegFile(document);
    return bytes ? QByteArray::fromStdString(*bytes) : QByteArray();
}

}  // namespace ks::test
