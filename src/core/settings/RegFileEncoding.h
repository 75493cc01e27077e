#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ks {

// How a settings file's bytes hold its text. regedit and reg export on Windows write UTF-16LE
// with a byte order mark; a file written by hand is usually UTF-8.
enum class RegFileEncoding {
    Utf8,
    Utf8WithBom,
    Utf16Le,  // with its byte order mark
};

struct RegFileText {
    RegFileEncoding encoding = RegFileEncoding::Utf8;
    std::string text;  // UTF-8 for UTF-16 files; the bytes as found otherwise; no byte order mark
};

// The text of the file and the encoding it was found in, told by its byte order mark. Null for
// UTF-16 that does not decode (an odd length, a lone surrogate): such a file would not come back
// the same, so it is not taken at all. UTF-8 is taken as it stands.
std::optional<RegFileText> DecodeRegFile(std::string_view bytes);

// The bytes of the text in the encoding, byte order mark included. Null when the text is not
// UTF-8 and the encoding needs it to be.
std::optional<std::string> EncodeRegFile(std::string_view text, RegFileEncoding encoding);

}  // namespace ks
