/*
 * Keeps sections and their items in file order, with an index over each list that stores positions
 * instead of pointers. The lists only grow at the end or change in place; erasing or reordering an
 * entry would leave the indexes pointing at the wrong names.
 */
#include "RegFileDocument.h"

#include <utility>

namespace ks {

RegFileSection::RegFileSection(std::string keyName, std::string text)
    : keyName_(std::move(keyName)), text_(std::move(text)) {}

std::optional<std::size_t> RegFileSection::ValuePosition(std::string_view name) const {
    return valueIndex_.Find(name,
                            [this](std::size_t i) -> std::string_view { return items_[i].name; });
}

const RegFileItem* RegFileSection::FindValue(std::string_view name) const {
    const auto found = ValuePosition(name);
    return found ? &items_[*found] : nullptr;
}

void RegFileSection::AddComment(std::string text) {
    // A comment takes a position among the items but is not entered in the index, so FindValue
    // cannot return one.
    items_.push_back({false, {}, {}, std::move(text)});
}

void RegFileSection::SetValue(std::string_view name, RegistryData data, std::string text) {
    if (const auto found = ValuePosition(name)) {
        // The new spelling differs from the old in ASCII case at most, so the hash in the index
        // still holds.
        RegFileItem& item = items_[*found];
        // A line that is written back as found spells the name its own way.
        if (!text.empty()) item.name = name;
        item.data = std::move(data);
        item.text = std::move(text);
        return;
    }
    // The size before the append is the position the new item will have.
    valueIndex_.Add(name, items_.size());
    items_.push_back({true, std::string(name), std::move(data), std::move(text)});
}

void RegFileDocument::AddLeadingComment(std::string text) {
    leadingComments_.push_back(std::move(text));
}

std::optional<std::size_t> RegFileDocument::SectionPosition(std::string_view keyName) const {
    return sectionIndex_.Find(
        keyName, [this](std::size_t i) -> std::string_view { return sections_[i].KeyName(); });
}

RegFileSection* RegFileDocument::FindSection(std::string_view keyName) {
    const auto found = SectionPosition(keyName);
    return found ? &sections_[*found] : nullptr;
}

const RegFileSection* RegFileDocument::FindSection(std::string_view keyName) const {
    const auto found = SectionPosition(keyName);
    return found ? &sections_[*found] : nullptr;
}

// The reference lasts only until another section is added, since the vector may then move its
// elements. When the key is already there, text is not used.
RegFileSection& RegFileDocument::SectionFor(std::string_view keyName, std::string text) {
    if (const auto found = SectionPosition(keyName)) return sections_[*found];
    sectionIndex_.Add(keyName, sections_.size());
    return sections_.emplace_back(std::string(keyName), std::move(text));
}

// Once per opening of a key, so a pass over the sections costs no more than reading the file.
bool RegFileDocument::HasKey(std::string_view keyName) const {
    if (SectionPosition(keyName)) return true;
    for (const RegFileSection& section : sections_) {
        const std::string_view name = section.KeyName();
        // The backslash must follow right after the name, so that Soft is not taken for a parent
        // of Software. The length test comes first and keeps the index within the name.
        if (name.size() > keyName.size() && name[keyName.size()] == '\\' &&
            SameRegistryName(name.substr(0, keyName.size()), keyName)) {
            return true;
        }
    }
    return false;
}

}  // namespace ks
