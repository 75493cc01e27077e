/*
 * Converts between text and RemoteAddress. ParseRemoteAddress trims the text, takes the kind from
 * the scheme, splits host from port and returns an address only when both pass their validators.
 * Text() writes the same form back, so a parsed address can be stored and read again.
 * LooksLikeRemoteAddress checks the scheme alone and so accepts text that the parser refuses.
 */
#include "line/RemoteAddress.h"

#include <cctype>

namespace ks {
namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    // std::tolower is undefined for negative values, which a plain char may hold, hence the cast
    // to unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The result is a view into the caller's characters and must not outlive them; text of blanks
// alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool ValidPort(std::string_view port) {
    // Five digits at most keep the sum below from overflowing, and refusing a leading zero rules
    // out 0 and 04001. 65536 gets past this line and fails the range check at the end.
    if (port.empty() || port.size() > 5 || port.front() == '0') return false;
    long value = 0;
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

// Letters, digits, dots, hyphens and underscores: a host name or an IPv4 address.
bool ValidHostName(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '-') return false;
    for (char c : host) {
        const bool ok =
            std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Hex digits, colons and dots, and a zone after '%' ("fe80::1%eth0").
bool ValidIpv6(std::string_view host) {
    if (host.size() < 2 || host.size() > 64) return false;
    const auto zone = host.find('%');
    // Without a '%' the position is npos, and substr then takes the whole text.
    const std::string_view address = host.substr(0, zone);
    for (char c : address) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    if (address.find(':') == std::string_view::npos) return false;
    if (zone == std::string_view::npos) return true;
    // For "fe80::1%eth0" this checks "eth0"; a '%' with nothing after it fails, as an empty name
    // is invalid.
    return ValidHostName(host.substr(zone + 1));
}

}  // namespace

std::string RemoteAddress::Text() const {
    const std::string scheme = kind == RemoteKind::Rfc2217 ? "rfc2217://" : "tcp://";
    const bool v6 = host.find(':') != std::string::npos;
    return scheme + (v6 ? "[" + host + "]" : host) + ":" + port;
}

bool LooksLikeRemoteAddress(std::string_view text) {
    const std::string lower = Lower(Trimmed(text));
    return lower.starts_with("tcp://") || lower.starts_with("rfc2217://");
}

std::optional<RemoteAddress> ParseRemoteAddress(std::string_view text) {
    text = Trimmed(text);
    const std::string lower = Lower(text.substr(0, 10));
    RemoteAddress address;
    if (lower.starts_with("tcp://")) {
        address.kind = RemoteKind::RawTcp;
        text.remove_prefix(6);
    } else if (lower.starts_with("rfc2217://")) {
        address.kind = RemoteKind::Rfc2217;
        text.remove_prefix(10);
    } else {
        return std::nullopt;
    }
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        // The length is tested before the character after the bracket is read, so "[::1]" without
        // a port is refused and not read past its end.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return std::nullopt;
        }
        // In "[::1]:4001" the bracket closes at 4, so the host is characters 1 to 3 and the port
        // starts at 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        if (!ValidIpv6(host)) return std::nullopt;
    } else {
        // Splitting at the last colon leaves the others of an unbracketed IPv6 address in the
        // host, where ValidHostName refuses them.
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (!ValidHostName(host)) return std::nullopt;
    }
    if (!ValidPort(port)) return std::nullopt;
    address.host = std::string(host);
    address.port = std::string(port);
    return address;
}

}  // namespace ks
