/*
 * Turns the raw query string of a probe request into a checked ProbeQuery. SplitQuery cuts the
 * string into names and values and decodes them; ReadProbeQuery then checks the pairs in order and
 * stops at the first one it refuses, with a line of text saying why. Address and baud keep their
 * defaults when not given, while target has none and must be there.
 */
#include "exporter/ProbeQuery.h"

#include <charconv>
#include <set>

#include "CliOptions.h"

namespace ks::cli::exporter {
namespace {

constexpr std::size_t LongestValue = LongestTarget;
constexpr int HighestAddress = 254;

// The cast matters where char is signed: bytes from 0x80 up would be negative and count as control
// characters. With it, UTF-8 text passes.
bool Printable(const std::string& value) {
    for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// from_chars takes no leading space or plus sign, and the check on `end` refuses anything left
// over: "12" gives 12, "12x" and " 12" give nothing.
std::optional<int> Address(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < 1 || value > HighestAddress) return std::nullopt;
    return value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Decode(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%') {
            // Both hex digits must lie inside the text: "%41" passes and gives 'A', while "%4" is
            // refused before anything past its end is read.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

}  // namespace

ProbeQueryResult ReadProbeQuery(const std::vector<std::pair<std::string, std::string>>& params) {
    ProbeQuery query;
    bool haveTarget = false;
    std::set<std::string> seen;
    for (const auto& [name, value] : params) {
        // Refused rather than letting the first or the last one win, so that a request has only
        // one meaning.
        if (!seen.insert(name).second) return {std::nullopt, "'" + name + "' is given twice"};
        // Checked before the name is looked at, so an unknown parameter with an empty value is
        // refused for its value. The length counts bytes, not characters.
        if (value.empty() || value.size() > LongestValue || !Printable(value)) {
            return {std::nullopt, "'" + name + "' needs a value of 1 to " +
                                      std::to_string(LongestValue) + " printable characters"};
        }
        if (name == "target") {
            query.target = value;
            haveTarget = true;
        } else if (name == "address") {
            const auto address = Address(value);
            if (!address) return {std::nullopt, "address takes 1..254"};
            query.address = *address;
        } else if (name == "baud") {
            const auto baud = ParseBaud(value);
            if (!baud) {
                return {std::nullopt, "baud takes 2400, 4800, 9600, 19200, 38400, 57600 or 115200"};
            }
            query.baud = *baud;
        } else {
            return {std::nullopt, "unknown parameter (target, address and baud are known)"};
        }
    }
    if (!haveTarget) return {std::nullopt, "target is missing (e.g. /probe?target=COM5)"};
    return {query, {}};
}

std::optional<std::vector<std::pair<std::string, std::string>>> SplitQuery(const std::string& raw) {
    std::vector<std::pair<std::string, std::string>> params;
    // No query is not malformed: the empty list goes on to ReadProbeQuery, which answers that the
    // target is missing.
    if (raw.empty()) return params;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = raw.find('&', start);
        const std::string part = raw.substr(start, end == std::string::npos ? end : end - start);
        const std::size_t eq = part.find('=');
        // An empty part has no '=' either, so a trailing '&' or a doubled one makes the whole
        // query malformed.
        if (eq == std::string::npos) return std::nullopt;
        // Split first and decoded afterwards, so an escaped %26 or %3D stays part of its value.
        // Only the first '=' divides: "a=b=c" is the name a with the value "b=c".
        const auto name = Decode(part.substr(0, eq));
        const auto value = Decode(part.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        params.emplace_back(*name, *value);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return params;
}

}  // namespace ks::cli::exporter
