/*
 * Turns the bytes of a registry export into a RegFileDocument and back. ParseRegFile skips the
 * byte order mark, decodes UTF-16 where needed and walks the text line by line; value lines go
 * through ParseValue and ParseData down to the small parsers. Those return null on bad input, and
 * one such null rejects the whole file. Comments, keys and values are handed to the document with
 * their source text, which FormatRegFile writes back as it stands. The Format helpers build text
 * for items that have none.
 */
#include "RegFileFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "RegFileEncoding.h"

namespace ks {
namespace {

constexpr std::string_view Header = "Windows Registry Editor Version 5.00";

// CR is not a blank, so a stray CR at the edge of a line survives trimming and counts as content.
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

// Both views point into the text given to LineReader, which must outlive them. content is a prefix
// of raw, so raw.substr(content.size()) is the line end.
struct Line {
    std::string_view content;  // without its line end
    std::string_view raw;      // with it, where the file gives one
};

// Hands out the lines of a text one at a time. A line ends at LF; one CR before it belongs to the
// line end, any other CR to the line.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : rest_(text) {}

    std::optional<Line> Next() {
        // A text that ends with LF gives no extra empty line: "a\nb\n" yields two lines.
        if (rest_.empty()) return std::nullopt;
        const auto end = rest_.find('\n');
        const std::string_view raw =
            end == std::string_view::npos ? rest_ : rest_.substr(0, end + 1);
        std::string_view content = rest_.substr(0, end);
        if (content.ends_with('\r')) content.remove_suffix(1);
        rest_.remove_prefix(raw.size());
        return Line{content, raw};
    }

  private:
    std::string_view rest_;
};

// The last line of a file may lack its line end, or have only the CR of one; it gets the file's
// own when written back.
std::string WithLineEnd(std::string_view raw, std::string_view lineEnd) {
    std::string line(raw);
    if (line.ends_with('\n')) return line;
    // After a lone CR just the LF is missing: in a CRLF file "x\r" becomes "x\r\n", not "x\r\r\n".
    if (line.ends_with('\r') && lineEnd.starts_with('\r')) lineEnd.remove_prefix(1);
    return line += lineEnd;
}

// Takes digits of either case, with no sign, blank or 0x. The callers pass a maxDigits of 8 or
// less, which keeps the value within 32 bits; a ninth digit would shift the first one out. "1f"
// gives 1 * 16 + 15 = 31.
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
            // Leaves pos just past the closing quote, where ParseValue looks for the equals sign
            // and ParseData demands the end of the text.
            ++pos;
            return out;
        }
        // Skips the backslash of an escape and takes the next character as it is, so an escaped
        // quote does not end the string. Before any other character a backslash is ordinary text:
        // C:\new and C:\\new read the same.
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) ++pos;
        out += s[pos];
    }
    return std::nullopt;
}

// An empty list is a value of no bytes, but an empty entry is an error: "01,,02" and "01," both
// give null. An entry has one or two digits and may have blanks around it.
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

// A REG_DWORD is stored lowest byte first: 0x12345678 becomes 78 56 34 12. FormatData puts the
// bytes together again in the same order.
std::vector<std::uint8_t> LittleEndian(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The prefix chooses the type: a quote gives RegSz, dword: RegDword, hex: RegBinary, and hex(n):
// the type n, itself written in hex. Anything else is null, including the lone minus sign that
// deletes a value.
std::optional<RegistryData> ParseData(std::string_view s) {
    s = Trim(s);
    if (s.starts_with('"')) {
        std::size_t pos = 0;
        const auto text = ParseQuoted(s, pos);
        if (!text || pos != s.size()) return std::nullopt;
        // The string is kept as the bytes of its text, with no terminator added; FormatData relies
        // on that when it quotes them.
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
        // In "(7):41,00" close is 2, so substr(1, 1) is "7". Empty parentheses fail in ParseHex.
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

// The name stays empty for @, the key's default value, and FormatValue turns an empty name back
// into @. Blanks may stand on both sides of the equals sign.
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

// The reverse of ParseQuoted: it escapes exactly the two characters that ParseQuoted unescapes.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// Also takes whole 32-bit numbers. The formats passed in print at most 8 digits, which fit the
// buffer with the terminator; a new format must take one unsigned argument.
std::string HexByte(unsigned value, const char* format) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string FormatData(const RegistryData& data) {
    // A RegDword of another length falls through to the hex form, since dword: would change its
    // size. The two bytes 01 00 come out as hex(4):01,00, which ParseData reads back unchanged.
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

}  // namespace

std::optional<RegFileDocument> ParseRegFile(std::string_view bytes) {
    const RegFileMark mark = ReadRegFileMark(bytes);
    std::string_view text = bytes.substr(mark.length);
    // Owns the decoded text. The views held by text, lines and next point into it, so it has to
    // live until parsing ends.
    std::optional<std::string> decoded;
    if (mark.encoding == RegFileEncoding::Utf16Le) {
        decoded = DecodeUtf16Le(text);
        if (!decoded) return std::nullopt;
        text = *decoded;
    }
    LineReader lines(text);
    const std::optional<Line> first = lines.Next();
    // Blanks after the header are accepted, blanks before it are not, and its case must match.
    if (!first || TrimRight(first->content) != Header) return std::nullopt;

    RegFileDocument document;
    // Made whole rather than assigned into: GCC 12 at -O3 warns falsely (-Wmaybe-uninitialized)
    // when the line end is assigned into the default one.
    document.form = RegFileForm{mark.encoding, first->raw.ends_with("\r\n") ? "\r\n" : "\n"};
    const std::string_view lineEnd = document.form.lineEnd;
    // The section that receives comments and values, null until the first key line. It is set anew
    // from each SectionFor result, so no pointer from before such a call is used after it.
    RegFileSection* current = nullptr;
    while (std::optional<Line> next = lines.Next()) {
        const std::string_view line = Trim(next->content);
        // Blank lines are not kept; FormatRegFile writes one of its own before each section.
        if (line.empty()) continue;
        if (line.starts_with(';')) {
            std::string comment = WithLineEnd(next->raw, lineEnd);
            if (current != nullptr) {
                current->AddComment(std::move(comment));
            } else {
                document.AddLeadingComment(std::move(comment));
            }
            continue;
        }
        if (line.starts_with('[')) {
            // A [-...] line deletes a key: that is an instruction, not a stored key.
            if (line.size() < 3 || line[1] == '-' || !line.ends_with(']')) return std::nullopt;
            const std::string_view keyName = line.substr(1, line.size() - 2);
            // Kept without the blanks around it, with its own line end.
            std::string keyLine(line);
            keyLine += next->raw.substr(next->content.size());
            current = &document.SectionFor(keyName, WithLineEnd(keyLine, lineEnd));
            continue;
        }
        if (current == nullptr || !(line.starts_with('"') || line.starts_with('@'))) {
            return std::nullopt;
        }
        // Long hex data goes on over lines that end in a backslash.
        std::string raw = WithLineEnd(next->raw, lineEnd);
        std::string joined;
        std::string_view logical = line;
        if (line.ends_with('\\')) {
            joined = line;
            while (joined.ends_with('\\')) {
                next = lines.Next();
                if (!next) return std::nullopt;
                joined.pop_back();
                joined += Trim(next->content);
                raw += WithLineEnd(next->raw, lineEnd);
            }
            logical = joined;
        }
        auto value = ParseValue(logical);
        if (!value) return std::nullopt;
        // A name given twice ends as the last line says, where it first stood.
        current->SetValue(value->name, std::move(value->data), std::move(raw));
    }
    return document;
}

std::optional<std::string> FormatRegFile(const RegFileDocument& document) {
    const std::string& lineEnd = document.form.lineEnd;
    std::string out(Header);
    out += lineEnd;
    for (const std::string& comment : document.LeadingComments()) out += comment;
    for (const RegFileSection& section : document.Sections()) {
        out += lineEnd;
        out += section.Text().empty() ? "[" + section.KeyName() + "]" + lineEnd : section.Text();
        for (const RegFileItem& item : section.Items()) {
            // Stored text wins over the name and data, so a change to an item's data shows in the
            // file only if its text is replaced or cleared too.
            out += item.text.empty() ? FormatValue(item.name, item.data) + lineEnd : item.text;
        }
    }
    return EncodeRegFile(out, document.form.encoding);
}

}  // namespace ks
