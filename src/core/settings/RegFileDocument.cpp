#include "RegFileDocument.h"

#include <utility>

namespace ks {
namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The form two names share exactly when SameRegistryName holds for them.
std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = LowerAscii(c);
    return folded;
}

}  // namespace

bool SameRegistryName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

RegFileSection::RegFileSection(std::string keyName, std::string text)
    : keyName_(std::move(keyName)), text_(std::move(text)) {}

const RegFileItem* RegFileSection::FindValue(std::string_view name) const {
    const auto found = valueIndex_.find(Folded(name));
    return found == valueIndex_.end() ? nullptr : &items_[found->second];
}

void RegFileSection::AddComment(std::string text) {
    items_.push_back({false, {}, {}, std::move(text)});
}

void RegFileSection::SetValue(std::string_view name, RegistryData data, std::string text) {
    const auto [slot, added] = valueIndex_.try_emplace(Folded(name), items_.size());
    if (added) {
        items_.push_back({true, std::string(name), std::move(data), std::move(text)});
        return;
    }
    RegFileItem& item = items_[slot->second];
    item.data = std::move(data);
    item.text = std::move(text);
}

void RegFileDocument::AddLeadingComment(std::string text) {
    leadingComments_.push_back(std::move(text));
}

RegFileSection* RegFileDocument::FindSection(std::string_view keyName) {
    const auto found = sectionIndex_.find(Folded(keyName));
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

const RegFileSection* RegFileDocument::FindSection(std::string_view keyName) const {
    const auto found = sectionIndex_.find(Folded(keyName));
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

RegFileSection& RegFileDocument::SectionFor(std::string_view keyName, std::string text) {
    const auto [slot, added] = sectionIndex_.try_emplace(Folded(keyName), sections_.size());
    if (added) sections_.emplace_back(std::string(keyName), std::move(text));
    return sections_[slot->second];
}

// Once per opening of a key, so a pass over the sections costs no more than reading the file.
bool RegFileDocument::HasKey(std::string_view keyName) const {
    if (FindSection(keyName) != nullptr) return true;
    for (const RegFileSection& section : sections_) {
        const std::string_view name = section.KeyName();
        if (name.size() > keyName.size() && name[keyName.size()] == '\\' &&
            SameRegistryName(name.substr(0, keyName.size()), keyName)) {
            return true;
        }
    }
    return false;
}

}  // namespace ks
