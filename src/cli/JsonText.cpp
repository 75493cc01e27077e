#include "JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ks::cli {

std::string IsoLocalTime(TDateTime value) {
    const DateTimeFields f = DecodeDateTime(value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second, f.millisecond);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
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
