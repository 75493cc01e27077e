#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RegistryBackend.h"

namespace ks {

// The text of a registry export ("Windows Registry Editor Version 5.00"), kept line for line
// so that what the program does not touch is written back as it was found.
struct RegFileItem {
    bool isValue = false;  // otherwise a comment line
    std::string name;      // "" is the key's default value (@)
    RegistryData data;
    std::string text;  // the item's lines as they stand in the file
};

struct RegFileSection {
    std::string keyName;  // the full name, root key included
    std::string text;     // the bracketed line
    std::vector<RegFileItem> items;
};

struct RegFileDocument {
    std::vector<std::string> leadingComments;
    std::vector<RegFileSection> sections;

    RegFileSection* FindSection(std::string_view keyName);
    const RegFileSection* FindSection(std::string_view keyName) const;
    // Whether the key is there, either with a section of its own or as the parent of one.
    bool HasKey(std::string_view keyName) const;
    RegFileSection& AddSection(std::string_view keyName);
};

// Null when the text is not such an export (or one that deletes keys or values).
std::optional<RegFileDocument> ParseRegFile(std::string_view text);
std::string FormatRegFile(const RegFileDocument& document);

const RegFileItem* FindRegFileValue(const RegFileSection& section, std::string_view name);
void SetRegFileValue(RegFileSection& section, std::string_view name, const RegistryData& data);

bool SameRegistryName(std::string_view a, std::string_view b);

}  // namespace ks
