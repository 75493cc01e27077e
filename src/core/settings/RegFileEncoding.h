#pragma once

#include <cstddef>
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

// The encoding a file's byte order mark tells, and the mark's length.
struct RegFileMark {
    RegFileEncoding encoding = RegFileEncoding::Utf8;
    std::size_t length = 0;
};
RegFileMark ReadRegFileMark(std::string_view bytes);

// The UTF-8 text of UTF-16LE bytes that follow their mark. Null for UTF-16 that does not decode
// (an odd length, a lone surrogate): such a file would not come back the same, so it is not
// taken at all. UTF-8 files are taken as they stand.
std::optional<std::string> DecodeUtf16Le(std::string_view bytes);

// The bytes of the text in the encoding, byte order mark included. Null when the text is not
// UTF-8 and the encoding needs it to be.
std::optional<std::string> EncodeRegFile(std::string_view text, RegFileEncoding encoding);

}  // namespace ks
