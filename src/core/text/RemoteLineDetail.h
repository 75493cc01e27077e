#pragma once

#include <string>

#include "line/RemoteLineFacts.h"

namespace ks {

// Why a line through a serial device server did not open, and the fix: the part of the
// operator's detail line after the address.
std::string RemoteFailureText(const RemoteLineFacts& facts);

// The reason under an exchange whose connection the server closed.
inline constexpr const char* ConnectionClosedText =
    "the server closed the connection during the exchange (it restarted, dropped this client "
    "for another, or lost the network)";

}  // namespace ks
