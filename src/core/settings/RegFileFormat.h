#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "RegFileDocument.h"

namespace ks {

// The registry export format ("Windows Registry Editor Version 5.00"), in UTF-8 or, as regedit
// writes it, in UTF-16LE, with LF or CRLF line ends.

// Null when the bytes are not such an export (or one that deletes keys or values).
std::optional<RegFileDocument> ParseRegFile(std::string_view bytes);

// The file's bytes in the form the document was found in. Null when the document holds text
// that its encoding cannot carry.
std::optional<std::string> FormatRegFile(const RegFileDocument& document);

}  // namespace ks
