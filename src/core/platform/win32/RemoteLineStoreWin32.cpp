/*
 * Keeps one text per COM number as a string value under the current user's registry key,
 * converting between the program's UTF-8 and the registry's UTF-16. Reading asks for the size
 * first and then for the text, and gives nothing for a missing, wrongly typed or too long value;
 * writing creates the key when needed.
 */
#include <windows.h>

#include "../RemoteLineStore.h"
#include "WideText.h"

namespace ks::os {
namespace {

// The program's key, where the window keeps its settings too.
constexpr const wchar_t* ProgramKey = L"Software\\Norvik\\Kadrix7342";

std::wstring ValueName(int comNumber) {
    return L"COM" + std::to_wstring(comNumber);
}

class OpenKey {
  public:
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    HKEY* Receive() { return &key_; }
    HKEY Get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

}  // namespace

std::string RemoteLineEntryPlace(int comNumber) {
    return "HKEY_CURRENT_USER\\" + WideToUtf8(ProgramKey) + " value COM" +
           std::to_string(comNumber);
}

std::optional<std::string> ReadRemoteLineEntry(int comNumber, std::size_t maxBytes) {
    const std::wstring name = ValueName(comNumber);
    // Only a string counts; the registry gives it back with its terminating null.
    const DWORD wanted = RRF_RT_REG_SZ;
    DWORD size = 0;
    // Without a buffer, the call only reports the size, in bytes and with the terminating null.
    if (RegGetValueW(HKEY_CURRENT_USER, ProgramKey, name.c_str(), wanted, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // A UTF-16 unit never becomes fewer UTF-8 bytes, so a longer value is too long already.
    if (size / sizeof(wchar_t) > maxBytes + 1) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, ProgramKey, name.c_str(), wanted, nullptr, text.data(),
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The size now counts the bytes really delivered, terminating null included; the loop below
    // strips it.
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    std::string utf8 = WideToUtf8(text);
    // The earlier test counts units, and one unit can become up to three bytes, so the exact
    // length is tested here.
    if (utf8.size() > maxBytes) return std::nullopt;
    return utf8;
}

bool WriteRemoteLineEntry(int comNumber, const std::string& text) {
    OpenKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, ProgramKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.Receive(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring wide = Utf8ToWide(text);
    const std::wstring name = ValueName(comNumber);
    // The size is in bytes and takes in the terminating null: 5 units are stored as 12 bytes.
    return RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace ks::os
