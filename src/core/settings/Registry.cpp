/*
 * Keeps one registry key open at a time and reads and writes 32-bit integers in it through a
 * backend. Both ways of opening go through ChangeKey, which resolves the path against the open
 * key, asks the backend for the new key and then swaps key and path together. Reads and writes
 * work on that key and report NoKeyOpen without one.
 */
#include "Registry.h"

#include <optional>
#include <utility>

namespace ks {
namespace {

// The path from the root, or nothing when it names no key (an empty part, as in "a\\b").
std::optional<std::string> ResolvePath(std::string_view path, bool keyOpen,
                                       const std::string& currentPath) {
    // With Software\A open, "B" gives Software\A\B and "\B" gives B. An empty path names the open
    // key again, and a single backslash names the root.
    std::string resolved;
    if (path.starts_with('\\')) {
        path.remove_prefix(1);
    } else if (keyOpen && !currentPath.empty()) {
        resolved = currentPath;
        if (!path.empty()) resolved += '\\';
    }
    resolved += path;
    if (path.empty()) return resolved;
    // Checks just the part passed in, since currentPath went through this check when its key was
    // opened.
    if (path.starts_with('\\') || path.ends_with('\\') || path.find("\\\\") != path.npos) {
        return std::nullopt;
    }
    return resolved;
}

}  // namespace

TRegistry::TRegistry() : TRegistry(CurrentUserRegistry()) {}

// The backend must not be null: ChangeKey calls it without a test.
TRegistry::TRegistry(std::unique_ptr<RegistryBackend> backend) : backend_(std::move(backend)) {}

// Members are freed in reverse order of declaration, so the open key goes before its backend.
TRegistry::~TRegistry() = default;

bool TRegistry::OpenKeyReadOnly(std::string_view path) {
    return ChangeKey(path, KeyAccess::Read, false);
}

bool TRegistry::OpenKey(std::string_view path, bool canCreate) {
    return ChangeKey(path, KeyAccess::Full, canCreate);
}

// A key that fails to open leaves the open one as it was.
bool TRegistry::ChangeKey(std::string_view path, KeyAccess access, bool canCreate) {
    auto resolved = ResolvePath(path, currentKey_ != nullptr, currentPath_);
    if (!resolved) return false;
    auto key = backend_->OpenKey(*resolved, access, canCreate);
    if (!key) return false;
    // The old key is released here, after the new one is open. Key and path must change together,
    // because the next relative path builds on both.
    currentKey_ = std::move(key);
    currentPath_ = std::move(*resolved);
    return true;
}

void TRegistry::CloseKey() {
    currentKey_.reset();
    currentPath_.clear();
}

bool TRegistry::ValueExists(std::string_view name) const {
    return currentKey_ != nullptr && currentKey_->QueryValue(name).has_value();
}

RegistryInteger TRegistry::ReadInteger(std::string_view name) const {
    if (currentKey_ == nullptr) return {RegistryStatus::NoKeyOpen};
    const std::optional<RegistryData> data = currentKey_->QueryValue(name);
    if (!data) return {RegistryStatus::NoValue};
    if (data->type != RegDword || data->bytes.size() > 4) return {RegistryStatus::WrongType};
    // A DWORD shorter than 4 bytes reads with its missing high bytes as zero.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < data->bytes.size(); ++i) {
        // The lowest byte comes first, so FE FF FF FF gives 0xFFFFFFFE, which is -2 as a signed
        // number. A value of no bytes reads as 0.
        value |= static_cast<std::uint32_t>(data->bytes[i]) << (8 * i);
    }
    return {RegistryStatus::Ok, static_cast<std::int32_t>(value)};
}

RegistryStatus TRegistry::WriteInteger(std::string_view name, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    const RegistryData data{
        RegDword,
        {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
         static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)}};
    if (currentKey_ == nullptr) return RegistryStatus::NoKeyOpen;
    return currentKey_->SetValue(name, data) ? RegistryStatus::Ok : RegistryStatus::Refused;
}

}  // namespace ks
