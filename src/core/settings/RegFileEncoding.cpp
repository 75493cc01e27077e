/*
 * Converts the settings file between its bytes and the UTF-8 text the program works on.
 * ReadRegFileMark tells the encoding and the length of the mark to skip, DecodeUtf16Le turns
 * UTF-16 into UTF-8, and EncodeRegFile goes the other way and puts the mark back. Malformed
 * UTF-16, or malformed UTF-8 on its way to UTF-16, gives nullopt instead of replacement
 * characters, so no text is silently changed.
 */
#include "RegFileEncoding.h"

#include <cstddef>
#include <cstdint>

namespace ks {
namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeBom = "\xFF\xFE";

bool IsHighSurrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Expects a valid code point and checks nothing; DecodeUtf16Le has ruled out lone surrogates.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    const auto byte = [&out](std::uint32_t b) { out += static_cast<char>(b); };
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        byte(0xC0 | cp >> 6);
        byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        byte(0xE0 | cp >> 12);
        byte(0x80 | (cp >> 6 & 0x3F));
        byte(0x80 | (cp & 0x3F));
    } else {
        byte(0xF0 | cp >> 18);
        byte(0x80 | (cp >> 12 & 0x3F));
        byte(0x80 | (cp >> 6 & 0x3F));
        byte(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16Le(std::string& out, std::uint32_t cp) {
    const auto unit = [&out](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    if (cp < 0x10000) {
        unit(cp);
    } else {
        // What is left fits in 20 bits, ten for each surrogate: U+1F600 leaves 0xF600, which gives
        // D83D and DE00.
        cp -= 0x10000;
        unit(0xD800 | cp >> 10);
        unit(0xDC00 | (cp & 0x3FF));
    }
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
std::optional<std::string> Utf8ToUtf16Le(std::string_view text) {
    std::string out;
    // Enough for any input: one to three bytes of UTF-8 become two, and four stay four.
    out.reserve(text.size() * 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t cp = 0;
        // The smallest code point that needs this length. C0 80 decodes to 0, which is below 0x80,
        // and is refused as overlong.
        std::uint32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1Fu;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0Fu;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07u;
            least = 0x10000;
        } else {
            // A continuation byte cannot start a character, and neither can F8 or above.
            return std::nullopt;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (text.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            cp = cp << 6 | (next & 0x3Fu);
        }
        if (cp < least || cp > 0x10FFFF || IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
            return std::nullopt;
        }
        AppendUtf16Le(out, cp);
        i += length;
    }
    return out;
}

}  // namespace

std::optional<std::string> DecodeUtf16Le(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto unitAt = [bytes](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t cp = unitAt(i);
        // A high surrogate takes its low one along below, so a low one met here has no partner.
        if (IsLowSurrogate(cp)) return std::nullopt;
        if (IsHighSurrogate(cp)) {
            if (i + 2 >= bytes.size()) return std::nullopt;
            const std::uint32_t low = unitAt(i + 2);
            if (!IsLowSurrogate(low)) return std::nullopt;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

RegFileMark ReadRegFileMark(std::string_view bytes) {
    if (bytes.starts_with(Utf16LeBom)) return {RegFileEncoding::Utf16Le, Utf16LeBom.size()};
    if (bytes.starts_with(Utf8Bom)) return {RegFileEncoding::Utf8WithBom, Utf8Bom.size()};
    // Without a mark the bytes count as UTF-8; nothing here looks at the text itself.
    return {RegFileEncoding::Utf8, 0};
}

std::optional<std::string> EncodeRegFile(std::string_view text, RegFileEncoding encoding) {
    switch (encoding) {
        case RegFileEncoding::Utf8:
            // The text is copied without a check of its UTF-8; only the UTF-16 case below can fail
            // on its contents.
            return std::string(text);
        case RegFileEncoding::Utf8WithBom:
            return std::string(Utf8Bom) + std::string(text);
        case RegFileEncoding::Utf16Le: {
            auto units = Utf8ToUtf16Le(text);
            if (!units) return std::nullopt;
            return std::string(Utf16LeBom) + *units;
        }
    }
    return std::nullopt;
}

}  // namespace ks
