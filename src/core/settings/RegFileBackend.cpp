#include "RegFileBackend.h"

#include <utility>

#include "RegFileFormat.h"
#include "platform/ConfigPaths.h"
#include "platform/WholeFile.h"

namespace ks {
namespace {

constexpr std::string_view RootKeyName = "HKEY_CURRENT_USER";

class RegFileKey final : public RegistryKey {
  public:
    RegFileKey(std::string filePath, RegFileDocument document, std::string keyName,
               KeyAccess access)
        : filePath_(std::move(filePath)),
          document_(std::move(document)),
          keyName_(std::move(keyName)),
          access_(access) {}

    std::optional<RegistryData> QueryValue(std::string_view name) const override {
        const RegFileSection* section = document_.FindSection(keyName_);
        const RegFileItem* item = section ? FindRegFileValue(*section, name) : nullptr;
        if (item == nullptr) return std::nullopt;
        return item->data;
    }

    bool SetValue(std::string_view name, const RegistryData& data) override {
        if (access_ != KeyAccess::Full) return false;
        RegFileDocument changed = document_;
        RegFileSection* section = changed.FindSection(keyName_);
        if (section == nullptr) section = &changed.AddSection(keyName_);
        SetRegFileValue(*section, name, data);
        if (!os::ReplaceWholeFile(filePath_, FormatRegFile(changed))) return false;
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
    std::string keyName(RootKeyName);
    if (!path.empty()) keyName += '\\' + std::string(path);

    os::FileReadResult file = os::ReadWholeFile(filePath_);
    std::optional<RegFileDocument> document;
    switch (file.status) {
        case os::FileReadStatus::Read:
            document = ParseRegFile(file.contents);
            break;
        case os::FileReadStatus::Missing:
            if (create) document.emplace();
            break;
        case os::FileReadStatus::Failed:
            break;
    }
    if (!document) return nullptr;

    if (!document->HasKey(keyName)) {
        if (!create) return nullptr;
        document->AddSection(keyName);
        if (!os::ReplaceWholeFile(filePath_, FormatRegFile(*document))) return nullptr;
    }
    return std::make_unique<RegFileKey>(filePath_, std::move(*document), std::move(keyName),
                                        access);
}

std::unique_ptr<RegistryBackend> CurrentUserRegistry() {
    return std::make_unique<RegFileBackend>(os::SettingsFilePath());
}

}  // namespace ks
