#pragma once

#include <string>

namespace ks {

// Why a line through a serial device server did not open, for the operator's detail line.
enum class RemoteFailure {
    None,
    NameUnknown,         // the host name does not resolve
    Refused,             // nothing listens at that port
    NoRoute,             // no way to the host
    NoAnswer,            // no answer to the connection within its deadline
    ConnectFailed,       // another reason the system gave
    SettingsRefused,     // the server refused COM Port Control or a line setting
    SettingsUnanswered,  // the server confirmed no settings within the deadline
    ClosedWhileOpening,  // the server closed the connection before the line was ready
    Stopped,             // the opening was stopped by the abort event
};

// What a COM name that stands for a remote line came to: the address, and either how the line
// was made (for the trace) or why not.
struct RemoteLineFacts {
    std::string address;  // tcp://HOST:PORT or rfc2217://HOST:PORT; empty for a local port
    RemoteFailure failure = RemoteFailure::None;
    std::string reason;   // the system's or the server's words for the failure
    std::string opened;   // the connection and, over RFC 2217, the settings the server confirmed
    bool direct = false;  // given as the address itself, not by a COM name
};

}  // namespace ks
