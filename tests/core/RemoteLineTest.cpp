/*
 * Checks a serial line reached over the network, from the text of its address to exchanges on the
 * open line. Loopback servers stand in for the device server: a scripted one answers the client's
 * settings commands one by one, so a case can alter or withhold a single answer and see which
 * status, failure and wording follow. Later tests open the line through a Link while the server
 * resets, closes or floods the connection. Their time bounds are wide on purpose, since they need
 * to tell a prompt end from a late one and not to measure speed.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostileServer.h"
#include "line/ComPortNegotiation.h"
#include "line/Link.h"
#include "line/RemoteAddress.h"
#include "line/RemoteTransport.h"
#include "modbus/ModbusExchange.h"
#include "platform/IoEvent.h"

namespace ks {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The scheme may be in any case and blanks around the address are dropped. A port runs from 1 to
// 65535 without a leading zero. An IPv6 host needs brackets, because its own colons would
// otherwise run into the port's.
TEST(RemoteAddressTest, ReadsTheTwoKindsAndRefusesAnythingElse) {
    struct Case {
        const char* text;
        bool valid;
        RemoteKind kind;
        const char* host;
        const char* port;
    } const cases[] = {
        {"tcp://gw1:4001", true, RemoteKind::RawTcp, "gw1", "4001"},
        {"RFC2217://10.0.0.7:2001\n", true, RemoteKind::Rfc2217, "10.0.0.7", "2001"},
        {"  tcp://[::1]:65535  ", true, RemoteKind::RawTcp, "::1", "65535"},
        {"rfc2217://[fe80::1%eth0]:7", true, RemoteKind::Rfc2217, "fe80::1%eth0", "7"},
        {"tcp://gw1", false, {}, "", ""},
        {"tcp://gw1:0", false, {}, "", ""},
        {"tcp://gw1:65536", false, {}, "", ""},
        {"tcp://gw1:04001", false, {}, "", ""},
        {"tcp://:4001", false, {}, "", ""},
        {"tcp://g w:4001", false, {}, "", ""},
        {"tcp://-gw:4001", false, {}, "", ""},
        {"tcp://gw1;rm:4001", false, {}, "", ""},
        {"tcp://::1:4001", false, {}, "", ""},
        {"tcp://[::1]4001", false, {}, "", ""},
        {"udp://gw1:4001", false, {}, "", ""},
        {"COM3", false, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = ParseRemoteAddress(c.text);
        ASSERT_EQ(address.has_value(), c.valid);
        // A refused text has no address to look into.
        if (!c.valid) continue;
        EXPECT_EQ(address->kind, c.kind);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        // The text form must parse back to the same text, whatever case or blanks the input had.
        EXPECT_EQ(ParseRemoteAddress(address->Text())->Text(), address->Text());
    }
    // The host is kept without its brackets, as "::1", so writing the address has to put them
    // back.
    EXPECT_EQ(ParseRemoteAddress("tcp://[::1]:4001")->Text(), "tcp://[::1]:4001");
}

TEST(ComPortNegotiationTest, LineBytesComeApartFromTelnetAndEveryFfIsDoubledOnTheWayOut) {
    // FF introduces a telnet command, so a data FF is sent as two: the pair here becomes four.
    EXPECT_EQ(ComPortNegotiation::Escaped(Bytes{0x01, 0xFF, 0xFF, 0x02}),
              (Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}));
    ComPortNegotiation telnet(9600);
    // Both buffers are added to by the two calls below, so the checks see the bytes of the whole
    // exchange.
    Bytes data;
    Bytes answer;
    // A doubled FF, a modem-state notice, a request for echo (declined once) and a split FF.
    telnet.Take(Bytes{0x01, 0xFF, 0xFF, 0x02, 0xFF, 0xFA, 44, 107, 0x30, 0xFF, 0xF0, 0xFF, 251, 1,
                      0x03, 0xFF},
                data, answer);
    // The first FF completes the one that ended the last piece and gives a single data byte FF.
    // The echo offer comes again, and the answer must not grow.
    telnet.Take(Bytes{0xFF, 0x04, 0xFF, 251, 1}, data, answer);
    EXPECT_EQ(data, (Bytes{0x01, 0xFF, 0x02, 0x03, 0xFF, 0x04}));
    // FF 254 1 is telnet's DONT for the echo option, answering the WILL (251) received above.
    EXPECT_EQ(answer, (Bytes{0xFF, 254, 1}));
    // Nothing received so far agrees to option 44 or confirms a setting, so the outcome stays
    // open.
    EXPECT_EQ(telnet.Outcome(), ComPortNegotiation::State::Pending);
}

// A server on the loopback that answers the client's COM Port Control commands by a script.
class ScriptedServer {
  public:
    // The bytes sent as soon as a client connects, and the answer to each command the client
    // sends: (command, value) to bytes; nothing at all when `closeAtOnce`.
    using Answer = std::function<Bytes(std::uint8_t command, const Bytes& value)>;

    ScriptedServer(Bytes greeting, Answer answer, bool closeAtOnce = false)
        : greeting_(std::move(greeting)), answer_(std::move(answer)), closeAtOnce_(closeAtOnce) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t size = sizeof address;
        // The address was bound with port 0, which lets the system pick a free one; this reads
        // back which it was.
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        EXPECT_EQ(::listen(listener_, 1), 0);
        // Started last, when the port is listening and the members are set, so a client can
        // connect as soon as the constructor returns.
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedServer() {
        // The flag ends the reading loop within about 50 ms. The wait for a client does not look
        // at it, so a server that nobody connects to holds the destructor for up to 5 s.
        stop_ = true;
        // Joined before the listener is closed, because the thread uses it and the members.
        thread_.join();
        ::close(listener_);
    }
    std::string Address(const char* scheme) const {
        return std::string(scheme) + "127.0.0.1:" + std::to_string(port_);
    }
    // Every byte the client sent.
    Bytes Received() const { return received_; }

  private:
    void Serve() {
        pollfd pfd{listener_, POLLIN, 0};
        // Serves a single client and gives up after 5 s, so a test whose client never comes still
        // ends.
        if (::poll(&pfd, 1, 5000) <= 0) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        if (!closeAtOnce_) {
            Send(client, greeting_);
            // Bounded: at most 5 s, and no longer than the client stays.
            const auto end = std::chrono::steady_clock::now() + 5s;
            while (!stop_ && std::chrono::steady_clock::now() < end) {
                pollfd in{client, POLLIN, 0};
                // Short waits let the loop notice the stop flag and its own end time while the
                // client is silent.
                if (::poll(&in, 1, 50) <= 0) continue;
                std::uint8_t chunk[256];
                const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                // 0 means that the client closed the connection, a negative count that reading
                // failed; either ends the service.
                if (n <= 0) break;
                received_.insert(received_.end(), chunk, chunk + n);
                AnswerCommands(client);
            }
        }
        ::close(client);
    }
    // Answers each whole IAC SB 44 command ... IAC SE not answered yet.
    void AnswerCommands(int client) {
        // Each pass answers one whole command, since several may arrive in one read. Scanning
        // starts at parsed_, past the commands already answered.
        for (;;) {
            std::size_t at = parsed_;
            // Looks for FF FA 44 and steps over whatever else the client sends, such as its telnet
            // option requests. The bound keeps the command byte at at + 3 within the buffer.
            while (
                at + 3 < received_.size() &&
                !(received_[at] == 0xFF && received_[at + 1] == 0xFA && received_[at + 2] == 44)) {
                ++at;
            }
            if (at + 3 >= received_.size()) return;
            std::size_t end = at + 4;
            Bytes value;
            while (end + 1 < received_.size() &&
                   !(received_[end] == 0xFF && received_[end + 1] == 0xF0)) {
                value.push_back(received_[end]);
                // A data FF comes doubled, so it is stored once and two bytes are skipped. That
                // keeps the FF F0 test above from pairing the second FF of a data pair with an F0
                // that follows it.
                end += received_[end] == 0xFF ? 2 : 1;
            }
            // The command's end has not arrived. parsed_ is left where it was, so the next read
            // starts this command again from its beginning.
            if (end + 1 >= received_.size()) return;
            // Moves past the closing FF F0.
            parsed_ = end + 2;
            Send(client, answer_(received_[at + 3], value));
        }
    }
    static void Send(int client, const Bytes& bytes) {
        // An empty answer sends nothing, which is how a script stays silent. MSG_NOSIGNAL turns a
        // write to a departed client into an error instead of a SIGPIPE that would end the test
        // program.
        if (!bytes.empty()) ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    Bytes greeting_;
    Answer answer_;
    bool closeAtOnce_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    Bytes received_;
    // Index in received_ just past the last command answered.
    std::size_t parsed_ = 0;
    std::thread thread_;
};

// Builds the server's reply to a command: its code is the client's plus 100, so speed, 1, is
// confirmed as 101. The value is repeated with each FF doubled, as inside the client's own
// command. A script passes another value to claim that a different setting was made.
Bytes Confirm(std::uint8_t command, const Bytes& value) {
    Bytes reply{0xFF, 0xFA, 44, static_cast<std::uint8_t>(command + 100)};
    for (std::uint8_t b : value) {
        reply.push_back(b);
        if (b == 0xFF) reply.push_back(0xFF);
    }
    reply.insert(reply.end(), {0xFF, 0xF0});
    return reply;
}

// FF 253 44 is telnet's DO for COM Port Control: the server accepts the option the client offers.
const Bytes Agrees{0xFF, 253, 44};

const char* const EverySetting =
    "the server confirmed 9600 bit/s, 8 data bits, no parity, 2 stop bits, no flow control, RTS "
    "and DTR raised";

// Confirmations of speed, data bits, parity, stop bits and flow control are needed for the line to
// open. RTS and DTR may go unanswered, and the opening then says so, but an answer that
// contradicts RTS refuses it. A wrong answer gives SettingsRefused, a missing one
// SettingsUnanswered, and both share one status.
TEST(Rfc2217OpeningTest, TheServersAnswersDecideTheOpening) {
    struct Case {
        const char* what;
        Bytes greeting;
        ScriptedServer::Answer answer;
        StatusCode status;
        RemoteFailure failure;
        const char* reason;
        const char* trace;  // what the opening says it made, when it opens
    } const cases[] = {
        {"every setting confirmed", Agrees, Confirm, StatusOk, RemoteFailure::None, "",
         EverySetting},
        {"modem lines left unanswered", Agrees,
         [](std::uint8_t c, const Bytes& v) {
             // Command 5 carries flow control as well as the modem lines. Value 1 asks for no flow
             // control and is confirmed; the other values sent, 11 for RTS and 8 for DTR, get no
             // answer.
             return c == 5 && v != Bytes{1} ? Bytes{} : Confirm(c, v);
         },
         StatusOk, RemoteFailure::None, "",
         "the server confirmed 9600 bit/s, 8 data bits, no parity, 2 stop bits, no flow control; "
         "RTS and DTR asked, not confirmed"},
        {"DTR left unanswered", Agrees,
         [](std::uint8_t c, const Bytes& v) {
             return c == 5 && v == Bytes{8} ? Bytes{} : Confirm(c, v);
         },
         StatusOk, RemoteFailure::None, "",
         "no flow control, RTS raised; DTR asked, not confirmed"},
        {"the option refused", Bytes{0xFF, 254, 44}, Confirm, StatusPortSettingsFailed,
         RemoteFailure::SettingsRefused, "the server refused COM Port Control (RFC 2217)", ""},
        {"another speed set", Agrees,
         [](std::uint8_t c, const Bytes& v) {
             // 0x4B00 is 19200, sent with the high byte first; the reason text must name this
             // speed beside the one asked for.
             return c == 1 ? Confirm(c, Bytes{0, 0, 0x4B, 0}) : Confirm(c, v);
         },
         StatusPortSettingsFailed, RemoteFailure::SettingsRefused,
         "the server refused the speed 9600 bit/s (it set 19200)", ""},
        {"7 data bits set", Agrees,
         [](std::uint8_t c, const Bytes& v) {
             return c == 2 ? Confirm(c, Bytes{7}) : Confirm(c, v);
         },
         StatusPortSettingsFailed, RemoteFailure::SettingsRefused, "the server refused 8 data bits",
         ""},
        {"odd parity kept", Agrees,
         [](std::uint8_t c, const Bytes& v) {
             // In this command 1 stands for no parity and 2 for odd.
             return c == 3 ? Confirm(c, Bytes{2}) : Confirm(c, v);
         },
         StatusPortSettingsFailed, RemoteFailure::SettingsRefused, "the server refused no parity",
         ""},
        {"one stop bit kept", Agrees,
         [](std::uint8_t c, const Bytes& v) {
             return c == 4 ? Confirm(c, Bytes{1}) : Confirm(c, v);
         },
         StatusPortSettingsFailed, RemoteFailure::SettingsRefused, "the server refused 2 stop bits",
         ""},
        {"hardware flow control kept", Agrees,
         [](std::uint8_t c, const Bytes& v) {
             // Answers the request for no flow control with 3, hardware flow control, and confirms
             // the RTS and DTR requests as usual.
             return c == 5 && v == Bytes{1} ? Confirm(c, Bytes{3}) : Confirm(c, v);
         },
         StatusPortSettingsFailed, RemoteFailure::SettingsRefused,
         "the server refused no flow control", ""},
        {"RTS kept low", Agrees,
         [](std::uint8_t c, const Bytes& v) {
             // 11 asks for RTS on and 12 reports it off.
             return c == 5 && v == Bytes{11} ? Confirm(c, Bytes{12}) : Confirm(c, v);
         },
         StatusPortSettingsFailed, RemoteFailure::SettingsRefused, "the server refused RTS raised",
         ""},
        // Five confirmations, all of the speed: the rest of the port was never confirmed.
        {"only the speed confirmed, five times", Agrees,
         [](std::uint8_t c, const Bytes& v) {
             // Sends five confirmations for the speed command and nothing for the others, so a
             // client that merely counted replies would wrongly open the line.
             Bytes five;
             for (int i = 0; i < 5 && c == 1; ++i) {
                 const Bytes one = Confirm(c, v);
                 five.insert(five.end(), one.begin(), one.end());
             }
             return five;
         },
         StatusPortSettingsFailed, RemoteFailure::SettingsUnanswered,
         "8 data bits, no parity, 2 stop bits, no flow control", ""},
        {"no answer at all", Bytes{}, [](std::uint8_t, const Bytes&) { return Bytes{}; },
         StatusPortSettingsFailed, RemoteFailure::SettingsUnanswered, "COM Port Control (RFC 2217)",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.greeting, c.answer);
        // The 300 ms limit keeps the cases with missing answers short, as those wait for the time
        // to run out.
        const PortOpening opening =
            OpenRemoteTransport(*ParseRemoteAddress(server.Address("rfc2217://")), 9600, 300ms);
        EXPECT_EQ(opening.status, c.status);
        EXPECT_EQ(opening.remote.failure, c.failure);
        EXPECT_EQ(opening.remote.reason, c.reason);
        EXPECT_EQ(opening.port != nullptr, c.status == StatusOk);
        if (c.status == StatusOk) {
            // Looks for a part of the text, since a case may name just the end of it that matters.
            EXPECT_NE(opening.remote.opened.find(c.trace), std::string::npos)
                << opening.remote.opened;
        }
    }
}

TEST(Rfc2217OpeningTest, TheSettingsGoOutOnceTheServerAgreesAndTheLinesBytesAreEscaped) {
    ScriptedServer server(Agrees, Confirm);
    const PortOpening opening =
        OpenRemoteTransport(*ParseRemoteAddress(server.Address("rfc2217://")), 9600, 2000ms);
    ASSERT_EQ(opening.status, StatusOk);
    // The count is of the line's bytes: 3, though the doubled FF makes 4 on the connection.
    ASSERT_EQ(opening.port->Write(Bytes{0x01, 0xFF, 0x02}), 3);
    const Bytes settings = [] {
        Bytes all;
        // The commands in the order they must go out: speed, data bits, parity, stop bits, no flow
        // control, RTS on, DTR on. 0x2580 is 9600.
        for (const auto& [command, value] :
             std::vector<std::pair<std::uint8_t, Bytes>>{{1, {0, 0, 0x25, 0x80}},
                                                         {2, {8}},
                                                         {3, {1}},
                                                         {4, {2}},
                                                         {5, {1}},
                                                         {5, {11}},
                                                         {5, {8}}}) {
            all.insert(all.end(), {0xFF, 0xFA, 44, command});
            all.insert(all.end(), value.begin(), value.end());
            all.insert(all.end(), {0xFF, 0xF0});
        }
        return all;
    }();
    // The client's opening telnet requests: WILL and DO for binary transmission, option 0, and
    // WILL for COM Port Control, option 44. The settings come after them, and the line's own bytes
    // last.
    const Bytes start{0xFF, 251, 0, 0xFF, 253, 0, 0xFF, 251, 44};
    Bytes expected = start;
    expected.insert(expected.end(), settings.begin(), settings.end());
    expected.insert(expected.end(), {0x01, 0xFF, 0xFF, 0x02});
    // The server's thread reads on its own time: wait, bounded, for the whole frame.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (server.Received().size() < expected.size() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(server.Received(), expected);
}

TEST(RemoteOpeningTest, AConnectionThatIsNotMadeSaysWhy) {
    // A port that was free a moment ago: nothing listens there now.
    int freePort = 0;
    {
        // Binds to port 0 to learn a free number and closes the socket without listening, so that
        // connections to that port are refused.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
        freePort = ntohs(address.sin_port);
        ::close(s);
    }
    // The name ending in ".invalid" is reserved and never resolves, so that case does not depend
    // on the network it runs in.
    struct Case {
        std::string address;
        StatusCode status;
        RemoteFailure failure;
    } const cases[] = {
        {"tcp://127.0.0.1:" + std::to_string(freePort), StatusCannotOpenPort,
         RemoteFailure::Refused},
        {"rfc2217://[::1]:" + std::to_string(freePort), StatusCannotOpenPort,
         RemoteFailure::Refused},
        {"tcp://no-such-host.invalid:4001", StatusCannotOpenPort, RemoteFailure::NameUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const PortOpening opening = OpenRemoteTransport(*ParseRemoteAddress(c.address), 9600);
        EXPECT_EQ(opening.status, c.status);
        EXPECT_EQ(opening.remote.failure, c.failure);
        // The record repeats the address as it was given, so a message can name the line that
        // failed.
        EXPECT_EQ(opening.remote.address, c.address);
        EXPECT_FALSE(opening.remote.reason.empty());
        EXPECT_EQ(opening.port, nullptr);
    }
    // Closed before the line was ready.
    ScriptedServer closing({}, Confirm, true);
    const PortOpening closed =
        OpenRemoteTransport(*ParseRemoteAddress(closing.Address("rfc2217://")), 9600, 2000ms);
    // The server accepts and closes without a byte. That counts as a port that cannot be opened,
    // not as settings refused.
    EXPECT_EQ(closed.status, StatusCannotOpenPort);
    EXPECT_EQ(closed.remote.failure, RemoteFailure::ClosedWhileOpening);
}

// A way to reach the server, with the bytes it must send first for the line to open.
struct RemoteLineCase {
    const char* scheme;
    Bytes greeting;
};

// A raw TCP line is ready once connected and needs no greeting. The other kind gets its
// confirmations in the greeting; their speed must match the 9600 that OpenThrough asks for.
const RemoteLineCase BothKinds[] = {{"tcp://", {}},
                                    {"rfc2217://", test::Rfc2217EverySettingConfirmed(9600)}};

// A line through `server`, open as COM1 of `link`.
void OpenThrough(Link& link, const test::HostileServer& server, const char* scheme) {
    const RemoteAddress address = *ParseRemoteAddress(server.Address(scheme));
    // The address is captured by value, because the link keeps the opener after this function has
    // returned.
    link.SetPortOpener(
        [address](int, std::int32_t baud) { return OpenRemoteTransport(address, baud, 1000ms); });
    // A failed assertion leaves this helper alone; the calling test would go on with a closed
    // link.
    ASSERT_TRUE(link.OpenPort(0, 9600));
}

// A connection closed or reset is a hang-up wherever the exchange meets it, and stays one.
TEST(RemoteLineHangUpTest, AResetOrACloseIsAHangUpBeforeOrDuringAnExchange) {
    struct Case {
        // More than a label: a name with "between" in it makes the server act before the exchange
        // starts, so rewording a case can change what it tests.
        const char* what;
        test::HostileServer::Act act;
    } const cases[] = {
        {"reset between exchanges", test::ResetConnection},
        {"closed between exchanges", [](int client) { ::shutdown(client, SHUT_RDWR); }},
        {"reset while the reply is awaited",
         [](int client) {
             // Holds the reset back until the request has arrived, so that it falls while the
             // client awaits the reply.
             test::AwaitClientBytes(client);
             test::ResetConnection(client);
         }},
    };
    for (const RemoteLineCase& kind : BothKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.scheme) + " " + c.what);
            test::HostileServer server(kind.greeting, c.act);
            Link link;
            OpenThrough(link, server, kind.scheme);
            // One that waits for the request acts on its own time; the others before it.
            server.ActNow(std::string(c.what).find("between") != std::string::npos);
            const auto began = std::chrono::steady_clock::now();
            const ExchangeResult first = ReadHoldingRegisters(link, 1, 0x0EE0, 4);
            EXPECT_EQ(first.fault, ExchangeFault::LineHungUp);
            EXPECT_TRUE(link.LineHungUp());
            // At once, not at the reply's deadline.
            EXPECT_LT(std::chrono::steady_clock::now() - began, ReplyDeadlineDuration / 2);
            // A second exchange on the same link must report the hang-up again.
            EXPECT_EQ(ReadHoldingRegisters(link, 1, 0x0EE0, 4).fault, ExchangeFault::LineHungUp);
        }
    }
}

// Nothing the server sends stretches a reply's deadline: telnet's commands, its notices, or a
// stream of bytes that never makes a reply.
TEST(RemoteLineDeadlineTest, AReplysDeadlineHoldsWhateverTheServerSends) {
    struct Case {
        const char* what;
        RemoteLineCase kind;
        Bytes chunk;
        // Telnet commands are stripped before the exchange sees its input, so it must find no
        // reply at all. Stray zero bytes do reach it, and there the test asks just that the
        // exchange fails in time.
        bool noLineBytes;  // telnet alone: no reply, at the deadline
    } const cases[] = {
        {"telnet's no-operation", BothKinds[1], {0xFF, 0xF1}, true},
        {"modem-state notices", BothKinds[1], {0xFF, 0xFA, 44, 107, 0x30, 0xFF, 0xF0}, true},
        {"a declined option asked again and again", BothKinds[1], {0xFF, 251, 1}, true},
        {"stray bytes", BothKinds[0], {0x00}, false},
    };
    // Much shorter than the 3 s stream, so an exchange that let incoming bytes prolong its wait
    // would stand out.
    constexpr auto Deadline = 150ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For 3 s, far beyond the deadline, while the client is there.
        test::HostileServer server(c.kind.greeting,
                                   [&c](int client) { test::StreamTo(client, c.chunk, 3s); });
        Link link;
        link.SetReplyDeadline(Deadline);
        OpenThrough(link, server, c.kind.scheme);
        // The stream must run alongside the exchange, so the test does not wait for it to finish
        // first.
        server.ActNow(false);
        const auto began = std::chrono::steady_clock::now();
        const ExchangeResult result = ReadHoldingRegisters(link, 1, 0x0EE0, 4);
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_FALSE(result.Ok());
        if (c.noLineBytes) {
            EXPECT_EQ(result.fault, ExchangeFault::NoReply);
            // Telnet traffic must not end the wait early either. Half the deadline leaves room for
            // how the exchange divides its time.
            EXPECT_GE(took, Deadline / 2);
        }
        // The stream goes on for 3 s: an exchange that ends well before it kept its deadline.
        EXPECT_LT(took, Deadline + 1s)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}

// How a test's own wait sees the opening's waits, and stops them at the moment it chooses.
class StoppingWait final : public LineWait {
  public:
    explicit StoppingWait(os::EventHandle abort) : abort_(abort) {}
    // Raises the abort event before waiting on the port, so the wait begins with the stop already
    // asked for. This makes the moment of stopping certain, without a second thread or a delay.
    os::WaitOutcome WaitForInput(Transport& port, os::EventHandle abort,
                                 std::chrono::milliseconds timeout) override {
        ++inputWaits;
        os::SignalIoEvent(abort_);
        return port.WaitReadable(timeout, abort);
    }
    int inputWaits = 0;

  private:
    // Borrowed: the test creates the event and closes it.
    os::EventHandle abort_;
};

TEST(RemoteOpeningTest, TheOpeningWaitsThroughTheLinksWaitAndStopsOnItsAbort) {
    // Sends nothing and does nothing, so the opening has to wait for the server's agreement and
    // reaches the wait under test.
    test::HostileServer silent({}, {});
    const os::EventHandle abort = os::CreateIoEvent();
    StoppingWait wait(abort);
    const auto began = std::chrono::steady_clock::now();
    const PortOpening opening = OpenRemoteTransport(
        *ParseRemoteAddress(silent.Address("rfc2217://")), 9600, 3000ms, OpeningWait{&wait, abort});
    const auto took = std::chrono::steady_clock::now() - began;
    // Closed once the opening has returned, since both the opening and the wait object use the
    // handle until then.
    os::CloseIoEvent(abort);
    // Exactly one: the opening went through the wait it was given and did not wait again after the
    // abort.
    EXPECT_EQ(wait.inputWaits, 1);
    EXPECT_EQ(opening.status, StatusCannotOpenPort);
    EXPECT_EQ(opening.remote.failure, RemoteFailure::Stopped);
    EXPECT_EQ(opening.port, nullptr);
    // Half of the 3000 ms allowed, which tells a stop by the abort from a timeout.
    EXPECT_LT(took, 1500ms);
}

}  // namespace
}  // namespace ks
