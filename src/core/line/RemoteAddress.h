#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ks {

// How a line through a serial device server carries the instrument's bytes.
enum class RemoteKind {
    RawTcp,   // tcp://HOST:PORT: the line's bytes over one TCP stream, the server's port preset
    Rfc2217,  // rfc2217://HOST:PORT: telnet, the port's settings made by COM Port Control
};

// Where a line through a serial device server is: a host name, an IPv4 address or an IPv6
// address in brackets, and a TCP port.
struct RemoteAddress {
    RemoteKind kind = RemoteKind::RawTcp;
    std::string host;  // without the brackets of an IPv6 address
    std::string port;  // 1..65535 in digits

    // tcp://HOST:PORT or rfc2217://HOST:PORT, brackets back around an IPv6 address.
    std::string Text() const;
};

// Reads tcp://HOST:PORT or rfc2217://HOST:PORT (blanks and line ends around it allowed, the
// scheme in any case); nothing for anything else, so that no outside text can reach the
// resolver or a shell as anything but a host name or an address.
std::optional<RemoteAddress> ParseRemoteAddress(std::string_view text);

// Whether `text` starts as an address does, so a mistyped one is told apart from a COM name.
bool LooksLikeRemoteAddress(std::string_view text);

}  // namespace ks
