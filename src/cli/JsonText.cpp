/*
 * Builds one-line JSON objects: each typed adder turns its value into JSON text and hands it to
 * Raw, which stores it beside its key, and ToString joins the pairs. Values are escaped as they
 * are added, keys only in ToString. Raw neither checks its JSON nor looks for the key among those
 * present, so a key added twice is written twice.
 */
#include "JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "time/IsoTimeText.h"

namespace ks::cli {

namespace {

// The length of the valid UTF-8 sequence at `at` (1..4), or 0 when none begins there: no
// overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // The range of the second byte, which alone depends on the lead. ED A0 80 would be the
    // surrogate U+D800; it is refused because A0 is above the 9F that ED allows.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below: a text that ends in a lone E2 needs three bytes and has
    // one.
    if (at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, at);
            if (length == 0) {
                json += "\\ufffd";
            } else {
                json.append(text, at, length);
                // The loop's own step adds the last one.
                at += length - 1;
            }
        } else if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

JsonObject& JsonObject::Text(const std::string& key, const std::string& value) {
    return Raw(key, JsonString(value));
}

JsonObject& JsonObject::Number(const std::string& key, double value, int decimals) {
    // JSON has no NaN or infinity.
    if (!std::isfinite(value)) return Null(key);
    // Whatever the user's locale, a JSON number has a decimal point.
    char text[400];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // The largest double has 309 digits before the point, so the buffer has room for more than 80
    // decimals; a longer number becomes null, not a cut one.
    if (error != std::errc{}) return Null(key);
    return Raw(key, std::string(text, end));
}

JsonObject& JsonObject::Integer(const std::string& key, long long value) {
    return Raw(key, std::to_string(value));
}

JsonObject& JsonObject::Boolean(const std::string& key, bool value) {
    return Raw(key, value ? "true" : "false");
}

JsonObject& JsonObject::Null(const std::string& key) {
    return Raw(key, "null");
}

JsonObject& JsonObject::Time(const std::string& key, TDateTime local) {
    return Text(key, IsoLocalTimeText(local));
}

JsonObject& JsonObject::Raw(const std::string& key, std::string json) {
    members_.emplace_back(key, std::move(json));
    return *this;
}

std::string JsonObject::ToString() const {
    std::string json = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i > 0) json += ", ";
        json += JsonString(members_[i].first) + ": " + members_[i].second;
    }
    return json + "}";
}

}  // namespace ks::cli
