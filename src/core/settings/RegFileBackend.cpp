/*
 * Serves registry keys out of one settings file. Opening a key reads and parses the whole file and
 * gives the key a document of its own; queries look only in that document, and setting a value
 * writes all of it back. An open key does not read the file again.
 */
#include "RegFileBackend.h"

#include <utility>

#include "RegFileFormat.h"
#include "platform/ConfigPaths.h"
#include "platform/WholeFile.h"

namespace ks {
namespace {

constexpr std::string_view RootKeyName = "HKEY_CURRENT_USER";

// False when the document cannot be written in its own form, or only as a file too long to be
// read back.
bool WriteDocument(const std::string& filePath, const RegFileDocument& document) {
    const std::optional<std::string> bytes = FormatRegFile(document);
    return bytes && bytes->size() <= MaxRegFileBytes && os::ReplaceWholeFile(filePath, *bytes);
}

class RegFileKey final : public RegistryKey {
  public:
    RegFileKey(std::string filePath, RegFileDocument document, std::string keyName,
               KeyAccess access)
        : filePath_(std::move(filePath)),
          document_(std::move(document)),
          keyName_(std::move(keyName)),
          access_(access) {}

    std::optional<RegistryData> QueryValue(std::string_view name) const override {
        // There may be no section even though the key was opened: HasKey also accepts a key that
        // is only the parent of others.
        const RegFileSection* section = document_.FindSection(keyName_);
        const RegFileItem* item = section ? section->FindValue(name) : nullptr;
        if (item == nullptr) return std::nullopt;
        return item->data;
    }

    bool SetValue(std::string_view name, const RegistryData& data) override {
        if (access_ != KeyAccess::Full) return false;
        // The change is made on a copy and adopted only once the file is written, so after a
        // failed save the key still answers with the old values.
        RegFileDocument changed = document_;
        changed.SectionFor(keyName_).SetValue(name, data);
        if (!WriteDocument(filePath_, changed)) return false;
        document_ = std::move(changed);
        return true;
    }

  private:
    const std::string filePath_;
    RegFileDocument document_;
    const std::string keyName_;
    const KeyAccess access_;
};

}  // namespace

RegFileBackend::RegFileBackend(std::string filePath) : filePath_(std::move(filePath)) {}

std::unique_ptr<RegistryKey> RegFileBackend::OpenKey(std::string_view path, KeyAccess access,
                                                     bool create) {
    // No configuration folder: no key, rather than a file guessed at the root.
    if (filePath_.empty()) return nullptr;
    std::string keyName(RootKeyName);
    // The path Software\App becomes HKEY_CURRENT_USER\Software\App; an empty path means the root
    // key itself.
    if (!path.empty()) keyName += '\\' + std::string(path);

    os::FileReadResult file = os::ReadWholeFile(filePath_, MaxRegFileBytes);
    std::optional<RegFileDocument> document;
    switch (file.status) {
        case os::FileReadStatus::Read:
            document = ParseRegFile(file.contents);
            break;
        case os::FileReadStatus::Missing:
            // With create, a missing file starts as an empty document, which is written below
            // because it has no key yet.
            if (create) document.emplace();
            break;
        case os::FileReadStatus::Failed:
        // Even with create no document is made here, or the write below would replace a file that
        // is there but could not be read.
        case os::FileReadStatus::TooLarge:
            break;
    }
    if (!document) return nullptr;

    if (!document->HasKey(keyName)) {
        if (!create) return nullptr;
        document->SectionFor(keyName);
        // A new key is saved at once, so it lasts even if no value is set, and a file that cannot
        // be written shows up as a failed open.
        if (!WriteDocument(filePath_, *document)) return nullptr;
    }
    return std::make_unique<RegFileKey>(filePath_, std::move(*document), std::move(keyName),
                                        access);
}

std::unique_ptr<RegistryBackend> CurrentUserRegistry() {
    return std::make_unique<RegFileBackend>(os::SettingsFilePath());
}

}  // namespace ks
