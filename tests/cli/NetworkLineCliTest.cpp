#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "CliFixture.h"
#include "DelayingTcpProxy.h"
#include "HostileServer.h"
#include "JsonLeaves.h"
#include "Ser2net.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using test::CliFixture;

// A listening socket on the loopback at a port the system picked: it takes connections into its
// queue and never answers them; closed, it leaves a port where nothing listens.
class LoopbackListener {
  public:
    LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        EXPECT_EQ(::listen(fd_, 4), 0);
    }
    ~LoopbackListener() { Close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return port_; }
    int Fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
    int port_ = 0;
};

// ser2net in front of a simulated instrument's pseudo-terminal, with a configuration of its own:
// one raw port and one telnet port with RFC 2217, both on 127.0.0.1.
class NetworkLineCliTest : public CliFixture {
  protected:
    void SetUp() override {
        CliFixture::SetUp();
        ASSERT_EQ(::access(test::Ser2netPath, X_OK), 0)
            << "scripts/install-deps.sh installs ser2net";
    }
    void TearDown() override {
        StopSer2net();
        CliFixture::TearDown();
    }

    // Starts the instrument on COM3 and ser2net in front of it.
    // The device server's port starts at 9600 bit/s; over RFC 2217 the tool sets it to its own
    // speed, which an instrument at `instrumentBaud` hears only when the two agree.
    sim::SimServer& StartLine(sim::InstrumentOptions instrument = {},
                              std::int32_t instrumentBaud = 9600) {
        sim::SimServer& server = StartInstrument(3, instrument, instrumentBaud);
        ser2net_ = std::make_unique<test::Ser2net>(home_, server.SlavePath(), 9600);
        EXPECT_TRUE(ser2net_->Started());
        rawPort_ = ser2net_->RawPort();
        return server;
    }

    void StopSer2net() {
        if (ser2net_) ser2net_->Stop();
    }

    std::string Raw() const { return ser2net_->Raw(); }
    std::string Telnet() const { return ser2net_->Telnet(); }

    std::unique_ptr<test::Ser2net> ser2net_;
    int rawPort_ = 0;
};

TEST_F(NetworkLineCliTest, SetTimeTheClockAndAScanGoThroughBothKindsOfServer) {
    sim::SimServer& server = StartLine();
    for (const std::string& line : {Raw(), Telnet()}) {
        SCOPED_TRACE(line);
        ser2net_->AwaitDeviceFree();
        server.ClearLog();
        const test::ProgramResult set = Cli({"settime", "--yes", "--port", line, "--baud", "9600"});
        EXPECT_EQ(set.exitCode, 0) << set.err;
        const auto written = server.WithInstrument([](auto& i) { return i.LastClockWrite(); });
        ASSERT_TRUE(written.has_value());
        ASSERT_TRUE(written->ErrorMs().has_value());
        // Aligned to the second within what a loopback and a pseudo-terminal allow.
        EXPECT_LT(std::abs(*written->ErrorMs()), 100.0);

        const test::ProgramResult clock =
            Cli({"clock", "--port", line, "--baud", "9600", "--quick", "--json"});
        EXPECT_EQ(clock.exitCode, 0) << clock.err;
        EXPECT_NE(clock.out.find("\"port\": \"" + line + "\""), std::string::npos) << clock.out;

        const test::ProgramResult scan = Cli({"scan", "--from", "1", "--to", "2", "--port", line,
                                              "--baud", "9600", "--timeout", "200"});
        EXPECT_EQ(scan.exitCode, 0) << scan.err;
        EXPECT_TRUE(std::regex_search(scan.out, std::regex("\n +1  20"))) << scan.out;
    }
}

// A raw TCP line runs at its server's speed whatever --baud says: the write is timed at the
// speed the round trips show, and lands as well as with the right --baud.
TEST_F(NetworkLineCliTest, RealPaceARawLineAtAnotherSpeedThanBaudIsTimedAtItsOwn) {
    sim::SimServer& server = StartLine();
    struct Case {
        const char* baud;
        bool warned;
    } const cases[] = {{"9600", false}, {"2400", true}};
    for (const Case& c : cases) {
        ser2net_->AwaitDeviceFree();
        // The read back opens the line again, and is timed by the speed already found, without
        // measuring or telling of it a second time.
        const test::ProgramResult set =
            Cli({"settime", "--yes", "--verify", "--port", Raw(), "--baud", c.baud});
        EXPECT_EQ(set.exitCode, 0) << set.err;
        const std::string warning =
            "warning: the line runs at 9600 bit/s, not the 2400 bit/s chosen";
        const std::size_t first = set.err.find(warning);
        EXPECT_EQ(first != std::string::npos, c.warned) << set.err;
        if (first != std::string::npos) {
            EXPECT_EQ(set.err.find(warning, first + 1), std::string::npos) << set.err;
        }
        const auto written = server.WithInstrument([](auto& i) { return i.LastClockWrite(); });
        ASSERT_TRUE(written.has_value() && written->ErrorMs().has_value()) << c.baud;
        // Timed at 2400 bit/s, the word would land some 30 ms late.
        EXPECT_LT(std::abs(*written->ErrorMs()), 15.0) << c.baud;
    }
}

TEST_F(NetworkLineCliTest, OverRfc2217TheServersPortTakesTheSpeedTheToolAskedFor) {
    sim::SimServer& server = StartLine({}, 19200);
    // ser2net puts the terminal's own settings back when its client goes: the terminal the
    // instrument serves is watched while the tool is connected.
    std::atomic<bool> done{false};
    test::ProgramResult clock;
    std::thread tool([&] {
        clock = Cli({"clock", "--port", Telnet(), "--baud", "19200", "--quick", "--trace"});
        done = true;
    });
    bool seen = false;
    const int fd = ::open(server.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    while (!done && !seen && fd >= 0) {
        termios tio{};
        seen = tcgetattr(fd, &tio) == 0 && cfgetospeed(&tio) == static_cast<speed_t>(B19200) &&
               (tio.c_cflag & CSTOPB) != 0 && (tio.c_cflag & PARENB) == 0 &&
               (tio.c_cflag & CSIZE) == CS8;
        if (!seen) std::this_thread::sleep_for(1ms);
    }
    tool.join();
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(seen) << "the terminal never took 19200 bit/s 8N2";
    EXPECT_EQ(clock.exitCode, 0) << clock.err;
    EXPECT_NE(clock.err.find("connected to "), std::string::npos) << clock.err;
    // ser2net confirms the port's settings and leaves RTS and DTR unanswered.
    EXPECT_NE(clock.err.find("the server confirmed 19200 bit/s, 8 data bits, no parity, 2 stop "
                             "bits, no flow control; RTS and DTR asked, not confirmed"),
              std::string::npos)
        << clock.err;
}

TEST_F(NetworkLineCliTest, FfBytesInsideFramesCrossTelnetBothWays) {
    // Address 178's read request ends in FE FF; a correction register of all ones answers FF FF.
    sim::InstrumentOptions instrument;
    instrument.address = 178;
    instrument.correctionRegister = 0xFFFF;
    StartLine(instrument);
    const test::ProgramResult direct =
        Cli({"clock", "--port", "COM3", "--address", "178", "--baud", "9600", "--quick", "--json"});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    const std::regex code("\"correction_code\": [-0-9]+");
    std::smatch expected;
    ASSERT_TRUE(std::regex_search(direct.out, expected, code));
    for (const std::string& line : {Raw(), Telnet()}) {
        SCOPED_TRACE(line);
        ser2net_->AwaitDeviceFree();
        const test::ProgramResult clock = Cli(
            {"clock", "--port", line, "--address", "178", "--baud", "9600", "--quick", "--json"});
        EXPECT_EQ(clock.exitCode, 0) << clock.err;
        EXPECT_NE(clock.out.find(expected.str()), std::string::npos) << clock.out;
    }
}

// Behind 50 ms of network each way the clock word would arrive 50 ms into its second; aimed by
// half of the measured round trip it arrives as the second begins (within what a busy test
// machine's scheduling allows), and the read back states an uncertainty that holds the
// instrument's true offset. The read back is the quick one: behind 100 ms of round trip no
// aimed read narrows the first bracket, and the converging read would spend its 8 s to say so.
TEST_F(NetworkLineCliTest, ThroughASlowNetworkTheWriteAimsAheadOfTheWayThere) {
    sim::SimServer& server = StartLine();
    const test::DelayingTcpProxy slow(rawPort_, 50ms);
    const std::string line = "tcp://127.0.0.1:" + std::to_string(slow.Port());
    const test::ProgramResult set = Cli({"settime", "--yes", "--port", line, "--baud", "9600"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const auto written = server.WithInstrument([](auto& i) { return i.LastClockWrite(); });
    ASSERT_TRUE(written.has_value());
    ASSERT_TRUE(written->ErrorMs().has_value());
    EXPECT_LT(std::abs(*written->ErrorMs()), 15.0) << *written->ErrorMs();

    const test::ProgramResult back =
        Cli({"clock", "--port", line, "--baud", "9600", "--quick", "--json"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    const std::vector<double> offset = test::JsonNumbers(back.out, "offset_ms");
    const std::vector<double> uncertainty = test::JsonNumbers(back.out, "uncertainty_ms");
    ASSERT_EQ(offset.size(), 1u) << back.out;
    ASSERT_EQ(uncertainty.size(), 1u) << back.out;
    const auto truth = server.WithInstrument([](auto& i) { return i.ClockOffsetMs(); });
    ASSERT_TRUE(truth.has_value());
    // The read's own rounding to hundredths aside.
    EXPECT_LE(std::abs(offset[0] - *truth), uncertainty[0] + 0.01)
        << "offset " << offset[0] << " +- " << uncertainty[0] << ", truly " << *truth;
}

TEST_F(NetworkLineCliTest, AComNameStandsForARemoteLine) {
    StartLine();
    const test::ProgramResult link = Cli({"ports", "--link", "COM7", Telnet()});
    EXPECT_EQ(link.exitCode, 0) << link.err;
    const int gone = test::FreeLoopbackPort();
    EXPECT_EQ(Cli({"ports", "--link", "COM8", "tcp://127.0.0.1:" + std::to_string(gone)}).exitCode,
              0);
    std::ifstream entry(os::PortsFolder() + "/COM7");
    std::string text;
    std::getline(entry, text);
    EXPECT_EQ(text, Telnet());

    const test::ProgramResult clock = Cli({"clock", "--port", "COM7", "--baud", "9600", "--quick"});
    EXPECT_EQ(clock.exitCode, 0) << clock.err;

    const test::ProgramResult ports = Cli({"ports"});
    EXPECT_NE(ports.out.find("COM7  line " + Telnet() + "  answers a connection"),
              std::string::npos)
        << ports.out;
    EXPECT_TRUE(std::regex_search(ports.out,
                                  std::regex("COM8  line tcp://127.0.0.1:" + std::to_string(gone) +
                                             " +does not answer: the connection was refused")))
        << ports.out;

    // A device link replaces an address; an address replaces a link to another device only
    // with --force.
    EXPECT_EQ(Cli({"ports", "--link", "COM7", "/dev/null"}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(os::PortsFolder() + "/COM7"));
    const test::ProgramResult refused = Cli({"ports", "--link", "COM7", Raw()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("another device present; --force replaces that link"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Cli({"ports", "--link", "COM7", Raw(), "--force"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(os::PortsFolder() + "/COM7"));
    EXPECT_EQ(Cli({"ports", "--link", "COM9", "tcp://gw1"}).exitCode, 2);
}

TEST_F(NetworkLineCliTest, ALineThatFailsSaysWhyAsALocalPortDoes) {
    sim::SimServer& server = StartLine();
    LoopbackListener silent;
    const std::string nowhere = std::to_string(test::FreeLoopbackPort());
    const std::string cannotOpen = "Нельзя открыть   COM-порт";
    const std::string settingsRefused = "Ошибка установок COM-порта";
    struct Case {
        std::string port;
        std::vector<std::string> extra;
        std::string first;
        std::string detail;
    } const cases[] = {
        {"tcp://127.0.0.1:" + nowhere,
         {},
         cannotOpen,
         "tcp://127.0.0.1:" + nowhere + ": the connection was refused: nothing listens at port " +
             nowhere + " of 127.0.0.1"},
        {"rfc2217://[::1]:" + nowhere,
         {},
         cannotOpen,
         "rfc2217://[::1]:" + nowhere + ": the connection was refused"},
        {"tcp://no-such-host.invalid:4001",
         {},
         cannotOpen,
         "tcp://no-such-host.invalid:4001: the host name no-such-host.invalid is unknown"},
        {"rfc2217://127.0.0.1:" + std::to_string(silent.Port()),
         {},
         settingsRefused,
         "the server at 127.0.0.1:" + std::to_string(silent.Port()) +
             " did not confirm COM Port Control (RFC 2217) within 3 s"},
        {"tcp://127.0.0.1:" + std::to_string(silent.Port()),
         {"--timeout", "50"},
         "",
         "tcp://127.0.0.1:" + std::to_string(silent.Port()) +
             ", address 1, 9600 bit/s: no reply within 50 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        std::vector<std::string> args{"clock", "--port", c.port, "--baud", "9600"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const test::ProgramResult result = Cli(args);
        EXPECT_EQ(result.exitCode, 1);
        if (!c.first.empty()) {
            EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.first);
        }
        EXPECT_NE(result.err.find(c.detail), std::string::npos) << result.err;
    }
    // The server goes away while the instrument's reply is awaited: a hang-up, not a wait.
    server.SetReplyDelay(1000ms);
    std::thread stopper([this] {
        std::this_thread::sleep_for(300ms);
        StopSer2net();
    });
    const test::ProgramResult cut = Cli({"clock", "--port", Raw(), "--baud", "9600"});
    stopper.join();
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.err.find("the server closed the connection during the exchange"),
              std::string::npos)
        << cut.err;
}

// Servers of the test's own, each hostile in one way: each command ends within its deadline
// with its failure.
TEST_F(NetworkLineCliTest, HostileServersEndTheCommandOnTime) {
    // Modem-state notices without end: telnet alone, never a byte of the line.
    const test::HostileServer::Bytes notice{0xFF, 0xFA, 44, 107, 0x30, 0xFF, 0xF0};
    test::HostileServer chatty(test::Rfc2217EverySettingConfirmed(9600),
                               [&](int client) { test::StreamTo(client, notice, 6000ms); });
    test::HostileServer::Bytes sevenBits{0xFF, 253, 44};
    for (const auto& [command, value] :
         std::vector<std::pair<std::uint8_t, test::HostileServer::Bytes>>{{1, {0, 0, 0x25, 0x80}},
                                                                          {2, {7}}}) {
        const auto one = test::Rfc2217Confirmation(command, value);
        sevenBits.insert(sevenBits.end(), one.begin(), one.end());
    }
    test::HostileServer otherValue(sevenBits, {});
    struct Case {
        std::string port;
        std::string first;
        std::string detail;
    } const cases[] = {
        {chatty.Address("rfc2217://"), "", "no reply within 300 ms"},
        {otherValue.Address("rfc2217://"), "Ошибка установок COM-порта",
         "the server refused 8 data bits"},
    };
    chatty.ActNow(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const auto began = std::chrono::steady_clock::now();
        const test::ProgramResult result =
            Cli({"clock", "--port", c.port, "--baud", "9600", "--timeout", "300", "--quick"});
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(result.exitCode, 1);
        if (!c.first.empty()) {
            EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.first);
        }
        EXPECT_NE(result.err.find(c.detail), std::string::npos) << result.err;
        // The chatty server talks for 6 s: a command that ends this soon kept its deadline.
        EXPECT_LT(took, 1500ms)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}

// A proxy in front of ser2net's raw port that resets the tool's connection once `cutAfter`
// bytes have gone to it, and counts them.
class CuttingProxy {
  public:
    CuttingProxy(int targetPort, std::size_t cutAfter)
        : server_({}, [this, targetPort, cutAfter](int client) {
              Forward(client, targetPort, cutAfter);
          }) {
        server_.ActNow(false);
    }
    std::string Address() const { return server_.Address("tcp://"); }
    std::size_t BytesToClient() const { return toClient_; }

  private:
    void Forward(int client, int targetPort, std::size_t cutAfter) {
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(targetPort));
        if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(upstream);
            return;
        }
        const auto end = std::chrono::steady_clock::now() + 6s;
        std::uint8_t chunk[512];
        while (std::chrono::steady_clock::now() < end) {
            pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0) continue;
            if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
                const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                ::send(upstream, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
            if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
                const ssize_t n = ::recv(upstream, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                ::send(client, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                toClient_ += static_cast<std::size_t>(n);
                if (toClient_ >= cutAfter) {
                    test::ResetConnection(client);
                    break;
                }
            }
        }
        ::close(upstream);
    }

    std::atomic<std::size_t> toClient_{0};
    test::HostileServer server_;
};

// A reset between passes is a hang-up, as a serial adapter pulled out is: the poll ends at once
// instead of failing pass after pass.
TEST_F(NetworkLineCliTest, RealPaceAResetBetweenPassesEndsThePoll) {
    StartLine();
    std::size_t onePass = 0;
    {
        const CuttingProxy counting(rawPort_, SIZE_MAX);
        const test::ProgramResult pass =
            Cli({"adc", "--port", counting.Address(), "--baud", "9600", "--passes", "1"});
        ASSERT_EQ(pass.exitCode, 0) << pass.err;
        onePass = counting.BytesToClient();
    }
    ser2net_->AwaitDeviceFree();
    const CuttingProxy cutting(rawPort_, onePass);
    const auto began = std::chrono::steady_clock::now();
    const test::ProgramResult cut =
        Cli({"adc", "--port", cutting.Address(), "--baud", "9600", "--passes", "20", "--json"});
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(cut.exitCode, 1) << cut.out;
    EXPECT_NE(cut.err.find("the server closed the connection during the exchange"),
              std::string::npos)
        << cut.err;
    EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace ks
