/*
 * Words the reason and the advice for a remote line that did not open, chosen by the recorded kind
 * of failure. The address is parsed once, and its host and port go into the sentences that name
 * them. The reason held in the facts is added in brackets or becomes part of the sentence.
 */
#include "text/RemoteLineDetail.h"

#include "line/RemoteAddress.h"
#include "line/RemoteTransport.h"

namespace ks {
namespace {

std::string InBrackets(const std::string& reason) {
    return reason.empty() ? std::string() : " (" + reason + ")";
}

// HOST:PORT, an IPv6 address in brackets.
std::string Server(const std::string& host, const std::string& port) {
    // A colon inside the host marks an IPv6 address. Brackets keep its colons apart from the one
    // before the port: ::1 and 2000 give [::1]:2000.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + port;
}

// The whole opening's budget as the operator reads it: "3 s".
std::string Budget() {
    // Integer division drops any part of a second: 3500 would also read "3 s".
    return std::to_string(RemoteOpeningBudget.count() / 1000) + " s";
}

}  // namespace

std::string RemoteFailureText(const RemoteLineFacts& facts) {
    const std::optional<RemoteAddress> address = ParseRemoteAddress(facts.address);
    // An address that does not parse is shown whole as the host, with an empty port, so the text
    // still names what was given.
    const std::string host = address ? address->host : facts.address;
    const std::string port = address ? address->port : std::string();
    switch (facts.failure) {
        case RemoteFailure::None:
            return "cannot be opened";
        case RemoteFailure::NameUnknown:
            return "the host name " + host + " is unknown" + InBrackets(facts.reason) +
                   "; check the name, or give the server's IP address";
        case RemoteFailure::Refused:
            return "the connection was refused: nothing listens at port " + port + " of " + host +
                   "; check the port number and that the server (ser2net, the device server) "
                   "runs";
        case RemoteFailure::NoRoute:
            return "no route to " + host + InBrackets(facts.reason) +
                   "; check the address and the network";
        case RemoteFailure::NoAnswer:
            return "no answer to the connection within " + Budget() +
                   "; check the address, the network and the server's power";
        case RemoteFailure::ConnectFailed:
            return "the connection failed" + InBrackets(facts.reason);
        case RemoteFailure::SettingsRefused:
            // The reason opens the sentence here, without brackets, so this failure relies on it
            // being filled in.
            return facts.reason +
                   "; the server's port must take 8 data bits, no parity, 2 stop bits at the "
                   "chosen speed";
        case RemoteFailure::SettingsUnanswered:
            return "the server at " + Server(host, port) + " did not confirm " +
                   (facts.reason.empty() ? std::string("the port's settings") : facts.reason) +
                   " within " + Budget() +
                   "; is it telnet with RFC 2217 (ser2net: telnet(rfc2217),tcp,...)? A raw port "
                   "wants tcp://";
        case RemoteFailure::ClosedWhileOpening:
            return "the server closed the connection before the line was ready (another client "
                   "may hold the port)";
        case RemoteFailure::Stopped:
            return "the opening was stopped before the server at " + Server(host, port) +
                   " was ready";
    }
    // A value without a case above reads the same as None.
    return "cannot be opened";
}

}  // namespace ks
