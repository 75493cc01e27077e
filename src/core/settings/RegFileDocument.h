#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FoldedNameIndex.h"
#include "RegFileEncoding.h"
#include "RegistryBackend.h"

namespace ks {

// The keys and values of a registry export, kept line for line so that what the program does
// not touch is written back as it was found. Keys and value names are found through indexes, so
// a file of many keys or values costs time in proportion to its size.

struct RegFileItem {
    bool isValue = false;  // otherwise a comment line
    std::string name;      // "" is the key's default value (@)
    RegistryData data;
    // The item's lines as they stand in the file, each with its own line end; "" for a value the
    // program has set, which is written in the exporter's own form.
    std::string text;
};

class RegFileSection {
  public:
    // text: the bracketed line as found, with its line end; "" for a key the program adds.
    explicit RegFileSection(std::string keyName, std::string text = {});

    const std::string& KeyName() const { return keyName_; }
    const std::string& Text() const { return text_; }
    const std::vector<RegFileItem>& Items() const { return items_; }

    const RegFileItem* FindValue(std::string_view name) const;
    void AddComment(std::string text);
    // A name that is already there takes the new data in the place where it first stood. It keeps
    // the spelling it had there when the program sets it, and takes the line's when text is given.
    void SetValue(std::string_view name, RegistryData data, std::string text = {});

  private:
    std::optional<std::size_t> ValuePosition(std::string_view name) const;

    std::string keyName_;
    std::string text_;
    std::vector<RegFileItem> items_;
    FoldedNameIndex valueIndex_;
};

// How the file was written, so that a save writes it back the same way.
struct RegFileForm {
    RegFileEncoding encoding = RegFileEncoding::Utf8;
    std::string lineEnd = "\n";  // for the lines the program writes
};

class RegFileDocument {
  public:
    RegFileForm form;

    const std::vector<std::string>& LeadingComments() const { return leadingComments_; }
    void AddLeadingComment(std::string text);

    const std::vector<RegFileSection>& Sections() const { return sections_; }
    RegFileSection* FindSection(std::string_view keyName);
    const RegFileSection* FindSection(std::string_view keyName) const;
    // The key's section, added at the end when there is none.
    RegFileSection& SectionFor(std::string_view keyName, std::string text = {});
    // Whether the key is there, either with a section of its own or as the parent of one.
    bool HasKey(std::string_view keyName) const;

  private:
    std::optional<std::size_t> SectionPosition(std::string_view keyName) const;

    std::vector<std::string> leadingComments_;
    std::vector<RegFileSection> sections_;
    FoldedNameIndex sectionIndex_;
};

}  // namespace ks
