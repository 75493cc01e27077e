#include "RegFileFormat.h"

#include <cstdint>
#include <cstdio>

namespace ks {
namespace {

constexpr std::string_view Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    return TrimLeft(TrimRight(s));
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameRegistryName(s.substr(0, prefix.size()), prefix);
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    if (text.starts_with(Utf8Bom)) text.remove_prefix(Utf8Bom.size());
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::uint32_t> ParseHex(std::string_view digits, std::size_t maxDigits) {
    if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        const char l = LowerAscii(c);
        std::uint32_t digit = 0;
        if (l >= '0' && l <= '9') {
            digit = static_cast<std::uint32_t>(l - '0');
        } else if (l >= 'a' && l <= 'f') {
            digit = static_cast<std::uint32_t>(l - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value << 4 | digit;
    }
    return value;
}

// A quoted name or string starting at s[pos]; only \\ and \" are escapes, as the exporter writes.
std::optional<std::string> ParseQuoted(std::string_view s, std::size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) ++pos;
        out += s[pos];
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ParseByteList(std::string_view list) {
    std::vector<std::uint8_t> bytes;
    list = Trim(list);
    if (list.empty()) return bytes;
    for (;;) {
        const auto comma = list.find(',');
        const auto byte = ParseHex(Trim(list.substr(0, comma)), 2);
        if (!byte) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::string_view::npos) return bytes;
        list.remove_prefix(comma + 1);
    }
}

std::vector<std::uint8_t> LittleEndian(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::optional<RegistryData> ParseData(std::string_view s) {
    s = Trim(s);
    if (s.starts_with('"')) {
        std::size_t pos = 0;
        const auto text = ParseQuoted(s, pos);
        if (!text || pos != s.size()) return std::nullopt;
        return RegistryData{RegSz, {text->begin(), text->end()}};
    }
    if (StartsWithNoCase(s, "dword:")) {
        const auto value = ParseHex(s.substr(6), 8);
        if (!value) return std::nullopt;
        return RegistryData{RegDword, LittleEndian(*value)};
    }
    if (!StartsWithNoCase(s, "hex")) return std::nullopt;
    s.remove_prefix(3);
    std::uint32_t type = RegBinary;
    if (s.starts_with('(')) {
        const auto close = s.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        const auto number = ParseHex(s.substr(1, close - 1), 8);
        if (!number) return std::nullopt;
        type = *number;
        s.remove_prefix(close + 1);
    }
    if (!s.starts_with(':')) return std::nullopt;
    auto bytes = ParseByteList(s.substr(1));
    if (!bytes) return std::nullopt;
    return RegistryData{type, std::move(*bytes)};
}

struct ParsedValue {
    std::string name;
    RegistryData data;
};

std::optional<ParsedValue> ParseValue(std::string_view s) {
    ParsedValue value;
    std::size_t pos = 0;
    if (s.starts_with('@')) {
        pos = 1;
    } else {
        auto name = ParseQuoted(s, pos);
        if (!name) return std::nullopt;
        value.name = std::move(*name);
    }
    const std::string_view rest = TrimLeft(s.substr(pos));
    if (!rest.starts_with('=')) return std::nullopt;
    auto data = ParseData(rest.substr(1));
    if (!data) return std::nullopt;
    value.data = std::move(*data);
    return value;
}

std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string HexByte(unsigned value, const char* format) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string FormatData(const RegistryData& data) {
    if (data.type == RegDword && data.bytes.size() == 4) {
        const std::uint32_t value = static_cast<std::uint32_t>(data.bytes[0]) |
                                    static_cast<std::uint32_t>(data.bytes[1]) << 8 |
                                    static_cast<std::uint32_t>(data.bytes[2]) << 16 |
                                    static_cast<std::uint32_t>(data.bytes[3]) << 24;
        return "dword:" + HexByte(value, "%08x");
    }
    if (data.type == RegSz) return Quote(std::string(data.bytes.begin(), data.bytes.end()));
    std::string out = data.type == RegBinary ? "hex:" : "hex(" + HexByte(data.type, "%x") + "):";
    for (std::size_t i = 0; i < data.bytes.size(); ++i) {
        if (i != 0) out += ',';
        out += HexByte(data.bytes[i], "%02x");
    }
    return out;
}

std::string FormatValue(std::string_view name, const RegistryData& data) {
    return (name.empty() ? std::string("@") : Quote(name)) + "=" + FormatData(data);
}

template <typename Section>
auto* FindValueItem(Section& section, std::string_view name) {
    for (auto& item : section.items) {
        if (item.isValue && SameRegistryName(item.name, name)) return &item;
    }
    return static_cast<decltype(&section.items.front())>(nullptr);
}

template <typename Document>
auto* FindSectionIn(Document& document, std::string_view keyName) {
    for (auto& section : document.sections) {
        if (SameRegistryName(section.keyName, keyName)) return &section;
    }
    return static_cast<decltype(&document.sections.front())>(nullptr);
}

}  // namespace

bool SameRegistryName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

RegFileSection* RegFileDocument::FindSection(std::string_view keyName) {
    return FindSectionIn(*this, keyName);
}

const RegFileSection* RegFileDocument::FindSection(std::string_view keyName) const {
    return FindSectionIn(*this, keyName);
}

bool RegFileDocument::HasKey(std::string_view keyName) const {
    for (const RegFileSection& section : sections) {
        const std::string_view name = section.keyName;
        if (SameRegistryName(name, keyName)) return true;
        if (name.size() > keyName.size() && name[keyName.size()] == '\\' &&
            SameRegistryName(name.substr(0, keyName.size()), keyName)) {
            return true;
        }
    }
    return false;
}

RegFileSection& RegFileDocument::AddSection(std::string_view keyName) {
    return sections.emplace_back(
        RegFileSection{std::string(keyName), "[" + std::string(keyName) + "]", {}});
}

std::optional<RegFileDocument> ParseRegFile(std::string_view text) {
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.empty() || TrimRight(lines[0]) != Header) return std::nullopt;

    RegFileDocument document;
    RegFileSection* current = nullptr;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = Trim(lines[i]);
        if (line.empty()) continue;
        if (line.starts_with(';')) {
            if (current != nullptr) {
                current->items.push_back({false, {}, {}, std::string(lines[i])});
            } else {
                document.leadingComments.emplace_back(lines[i]);
            }
            continue;
        }
        if (line.starts_with('[')) {
            // A [-...] line deletes a key: that is an instruction, not a stored key.
            if (line.size() < 3 || line[1] == '-' || !line.ends_with(']')) return std::nullopt;
            const std::string_view keyName = line.substr(1, line.size() - 2);
            current = document.FindSection(keyName);
            if (current == nullptr) {
                current = &document.sections.emplace_back(
                    RegFileSection{std::string(keyName), std::string(line), {}});
            }
            continue;
        }
        if (current == nullptr || !(line.starts_with('"') || line.starts_with('@'))) {
            return std::nullopt;
        }
        // Long hex data goes on over lines that end in a backslash.
        std::string logical(line);
        std::string raw(lines[i]);
        while (logical.ends_with('\\')) {
            if (++i == lines.size()) return std::nullopt;
            logical.pop_back();
            logical += Trim(lines[i]);
            raw += '\n';
            raw += lines[i];
        }
        auto value = ParseValue(logical);
        if (!value) return std::nullopt;
        // A name given twice ends as the last line says, where it first stood.
        if (RegFileItem* earlier = FindValueItem(*current, value->name)) {
            earlier->data = std::move(value->data);
            earlier->text = std::move(raw);
        } else {
            current->items.push_back(
                {true, std::move(value->name), std::move(value->data), std::move(raw)});
        }
    }
    return document;
}

std::string FormatRegFile(const RegFileDocument& document) {
    std::string out(Header);
    out += '\n';
    for (const std::string& comment : document.leadingComments) out += comment + '\n';
    for (const RegFileSection& section : document.sections) {
        out += '\n' + section.text + '\n';
        for (const RegFileItem& item : section.items) out += item.text + '\n';
    }
    return out;
}

const RegFileItem* FindRegFileValue(const RegFileSection& section, std::string_view name) {
    return FindValueItem(section, name);
}

void SetRegFileValue(RegFileSection& section, std::string_view name, const RegistryData& data) {
    if (RegFileItem* item = FindValueItem(section, name)) {
        item->data = data;
        item->text = FormatValue(item->name, data);
    } else {
        section.items.push_back({true, std::string(name), data, FormatValue(name, data)});
    }
}

}  // namespace ks
