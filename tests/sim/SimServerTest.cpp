/*
 * Drives a simulated serial instrument through a pseudo-terminal and checks what a Modbus master
 * sees. A test starts a SimServer, opens its terminal as the master and writes request bytes, then
 * compares the reply, the server's record of frames or the instrument's state with what it
 * expects. The server works on while the test thread goes its own way, so the tests wait for a
 * count or a deadline before they look. Tests that need a COM number link the terminal into the
 * fixture's config folder, and a derived fixture checks which entries such a link may replace and
 * when it goes away. Tests that read the log stop the server first, because reading closes the
 * file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "Pty.h"
#include "SimServer.h"
#include "SimTestSupport.h"
#include "modbus/ModbusCrc.h"
#include "platform/SerialPort.h"
#include "time/WallTime.h"

namespace ks::sim {
namespace {

// Every line the simulator logged into `log`, which is closed then.
std::vector<std::string> LogLines(std::FILE* log) {
    // The server leaves the position at the end of the file, and C requires a repositioning call
    // between writing and reading the same stream.
    std::rewind(log);
    std::vector<std::string> lines;
    // A line longer than 255 characters would come back as two entries. The lines expected here
    // are far shorter, about 40 characters for an 8-byte frame. fgets keeps the newline, which is
    // why the expected strings end in one.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, log) != nullptr) lines.emplace_back(buffer);
    // The caller's pointer is dead after this, so the server logging into it must have been
    // stopped before.
    std::fclose(log);
    return lines;
}

using namespace std::chrono_literals;
using ks::test::Hex;
using ks::test::HexText;
using test::MasterLine;
using test::WithCrc;
namespace fs = std::filesystem;

// Reads one register at 0x0EE2, the correction register. With its CRC the request has 8 bytes.
const std::vector<std::uint8_t> CodeRead = WithCrc("01 03 0E E2 00 01");
// The answer while the register holds 0: address, function, byte count 2, two data bytes and two
// CRC bytes, 7 in all. That is the 7 the tests pass as reply length.
const std::vector<std::uint8_t> CodeReply = WithCrc("01 03 02 00 00");

// Holds one server and one master line on its terminal. Both stay empty until StartServer, so a
// test can also build servers of its own.
class SimServerTest : public ::testing::Test {
  protected:
    // The line opens the path that the running server reports, so the server has to start first.
    // Tests that loop over several settings call this again after dropping the line and then the
    // server.
    void StartServer(ServerOptions options = {}) {
        server = std::make_unique<SimServer>(options);
        ASSERT_TRUE(server->Start());
        line = std::make_unique<MasterLine>(server->SlavePath());
        ASSERT_TRUE(line->IsOpen());
    }

    // Members are destroyed in reverse order: the line closes first, then the server goes, and the
    // config folder that may hold its link goes last.
    test::ScopedConfigHome configHome;
    std::unique_ptr<SimServer> server;
    std::unique_ptr<MasterLine> line;
};

TEST_F(SimServerTest, AnswersOverItsTerminalAndKeepsTheFrames) {
    StartServer(test::Unpaced());
    EXPECT_TRUE(server->SlavePath().starts_with("/dev/pts/"));
    // Writes two registers at 0x0EE0 from four data bytes. The reply is 8 bytes because it repeats
    // only the start address and the register count, not the data.
    EXPECT_EQ(HexText(line->Exchange(Hex("01 10 0E E0 00 02 04 AD F7 F4 54 67 E6"), 8)),
              "01 10 0E E0 00 02 42 D6");
    EXPECT_EQ(HexText(line->Exchange(CodeRead, 7)), HexText(CodeReply));
    line->Write(Hex("01 03 0E E0 00 03 06 D6"));  // bad CRC: dropped
    // A frame with a bad CRC still counts as received, so waiting for the third proves that the
    // server has seen it before the test looks for silence.
    ASSERT_TRUE(server->WaitForReceived(3, 1s));
    EXPECT_TRUE(line->Read(1, 100ms).bytes.empty());

    const auto received = server->ReceivedFrames();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(HexText(received[0]), "01 10 0E E0 00 02 04 AD F7 F4 54 67 E6");
    EXPECT_EQ(HexText(received[2]), "01 03 0E E0 00 03 06 D6");
    const auto sent = server->SentFrames();
    // Three frames came in but only two went out: the dropped one is kept among the received
    // frames and has no reply.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(HexText(sent[0]), "01 10 0E E0 00 02 42 D6");
    server->ClearLog();
    EXPECT_TRUE(server->ReceivedFrames().empty());
    EXPECT_TRUE(server->SentFrames().empty());
}

TEST_F(SimServerTest, ScriptedInstrumentIsSeenOnTheLine) {
    StartServer(test::Unpaced());
    // WithInstrument runs the function on the server's instrument and hands back what it returns.
    // Here the register is set behind the master's back and must then show up in an ordinary read.
    server->WithInstrument([](Instrument& i) { i.SetCorrectionRegisterValue(0x0050); });
    EXPECT_EQ(HexText(line->Exchange(CodeRead, 7)), HexText(WithCrc("01 03 02 00 50")));
    // The opposite direction: the master writes 0x0021 over the line, and the instrument itself
    // must then report 0x21.
    ASSERT_EQ(HexText(line->Exchange(WithCrc("01 10 0E E2 00 01 02 00 21"), 8)),
              HexText(WithCrc("01 10 0E E2 00 01")));
    EXPECT_EQ(server->WithInstrument([](Instrument& i) { return i.CorrectionCode(); }), 0x21);
}

TEST_F(SimServerTest, FramesAreTakenByLengthOrEndedBySilence) {
    StartServer(test::Unpaced());
    // Two requests in one write: each is recognised by its length and answered.
    std::vector<std::uint8_t> both = CodeRead;
    const auto settingRead = WithCrc("01 03 04 1A 00 02");
    both.insert(both.end(), settingRead.begin(), settingRead.end());
    // One register answers in 3 + 2 + 2 = 7 bytes, two registers in 3 + 4 + 2 = 9, so both replies
    // together make 16.
    EXPECT_EQ(line->Exchange(both, 7 + 9).size(), 16u);

    // A request of a function whose length is unknown here ends at the silence after it.
    EXPECT_EQ(HexText(line->Exchange(WithCrc("01 04 0E E0 00 01"), 5)),
              HexText(WithCrc("01 84 01")));

    // A pause inside a frame ends it: both halves are dropped, nothing is answered.
    const auto write = WithCrc("01 10 0E E2 00 01 02 00 07");
    // The frame has 11 bytes, sent as 5 and 6. The 30 ms between them must be longer than the
    // silence at which the server ends a frame.
    line->Write({write.begin(), write.begin() + 5});
    std::this_thread::sleep_for(30ms);
    line->Write({write.begin() + 5, write.end()});
    EXPECT_TRUE(line->Read(1, 200ms).bytes.empty());
    // The register still holds 0 and not 7, so the halves were not joined and applied without a
    // reply.
    EXPECT_EQ(server->WithInstrument([](Instrument& i) { return i.CorrectionCode(); }), 0);

    // Garbage before a request is dropped with it, the next request is served.
    line->Write(Hex("55 AA 55"));
    // The pause lets the three stray bytes end as a frame of their own. Without it they would run
    // into the request that follows.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(HexText(line->Exchange(CodeRead, 7)), HexText(CodeReply));
}

// Opens the linked port 40 times, exchanges one request each time and closes it again. Then it
// leaves three replies unread and checks that a newly opened line still gets a proper answer.
TEST_F(SimServerTest, SurvivesTheMasterOpeningAndClosingManyTimes) {
    ServerOptions options = test::Unpaced();
    options.baud = 9600;
    StartServer(options);
    ASSERT_EQ(server->LinkAs(3), LinkResult::Linked);
    // The fixture's own line would keep the terminal open on the master's side, and closing the
    // port would then not be the last close in each round.
    line.reset();
    for (int round = 0; round < 40; ++round) {
        const os::PortOpenResult port = os::OpenSerialPort(3, options.baud);
        ASSERT_EQ(port.status, os::PortOpenStatus::Opened) << "round " << round;
        ASSERT_EQ(os::WriteSerialPort(port.handle, CodeRead.data(), CodeRead.size()),
                  static_cast<long>(CodeRead.size()));
        std::vector<std::uint8_t> reply;
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        // The reply may come in several reads, so bytes are gathered until all 7 are there or a
        // second has passed. A wait that ends without data only goes round again.
        while (reply.size() < 7 && std::chrono::steady_clock::now() < deadline) {
            if (os::WaitSerialReadable(port.handle, 100ms) != os::WaitOutcome::Readable) continue;
            std::uint8_t buffer[64];
            const long n = os::ReadSerialPort(port.handle, buffer, sizeof buffer);
            if (n > 0) reply.insert(reply.end(), buffer, buffer + n);
        }
        os::CloseSerialPort(port.handle);
        ASSERT_EQ(HexText(reply), HexText(CodeReply)) << "round " << round;
    }
    EXPECT_TRUE(server->Running());
    // Replies nobody reads do not stop the server either.
    server->ClearLog();
    // Each master writes and is destroyed at the end of its round, before it reads anything.
    for (int i = 0; i < 3; ++i) {
        MasterLine quick(server->SlavePath());
        quick.Write(CodeRead);
    }
    // The log was cleared above, so three sent frames mean that all three abandoned requests have
    // been answered and no further reply is due.
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (server->SentFrames().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    line = std::make_unique<MasterLine>(server->SlavePath());  // discards the unread replies
    // The kernel hands written bytes on to the terminal's reader a moment later: a reply written
    // just before the opening can still come in after its flush. Only quiet makes a clean start.
    while (!line->Read(64, 50ms).bytes.empty()) {
    }
    EXPECT_EQ(HexText(line->Exchange(CodeRead, 7)), HexText(CodeReply));
}

// Sets one fault at a time, sends the same register write and checks both sides: what arrives on
// the line and whether the instrument took the value 9. The two are separate questions, since a
// spoiled reply can follow a write that was applied.
TEST_F(SimServerTest, EachFaultShowsOnTheLine) {
    using Clock = std::chrono::steady_clock;
    const auto codeWrite = WithCrc("01 10 0E E2 00 01 02 00 09");
    const auto writeReply = WithCrc("01 10 0E E2 00 01");
    // The check gets the bytes with their arrival times, the time since sending and the correction
    // code read back afterwards.
    struct Case {
        const char* what;
        std::function<void(SimServer&)> fault;
        std::size_t length;  // what the fault puts on the line
        std::function<void(const MasterLine::Arrival&, Clock::duration, int code)> check;
    } const cases[] = {
        {"silent", [](SimServer& s) { s.SetSilent(true); }, 0,
         [](const MasterLine::Arrival& a, Clock::duration, int code) {
             EXPECT_TRUE(a.bytes.empty());
             EXPECT_EQ(code, 0) << "a request nobody heard is not applied";
         }},
        {"corrupt CRC", [](SimServer& s) { s.SetCorruptCrc(true); }, 8,
         [&](const MasterLine::Arrival& a, Clock::duration, int code) {
             ASSERT_EQ(a.bytes.size(), 8u);
             EXPECT_EQ(HexText({a.bytes.begin(), a.bytes.begin() + 6}),
                       HexText({writeReply.begin(), writeReply.begin() + 6}));
             // The first six bytes are right and only the check over all eight fails, so the
             // damage lies in the CRC. The code is 9 because the request itself was good.
             EXPECT_FALSE(FrameCrcMatches(a.bytes.data(), 8));
             EXPECT_EQ(code, 9);
         }},
        {"exception", [](SimServer& s) { s.SetExceptionReply(0x04); }, 5,
         [](const MasterLine::Arrival& a, Clock::duration, int code) {
             // 0x90 is function 0x10 with its top bit set, followed by the exception code that the
             // fault was given.
             EXPECT_EQ(HexText(a.bytes), HexText(WithCrc("01 90 04")));
             EXPECT_EQ(code, 0) << "a refused request is not applied";
         }},
        {"split", [](SimServer& s) { s.SetSplitReply(3, 80ms); }, 8,
         [&](const MasterLine::Arrival& a, Clock::duration, int code) {
             EXPECT_EQ(HexText(a.bytes), HexText(writeReply));
             ASSERT_GE(a.pieces.size(), 3u);
             // Three pieces 80 ms apart have two gaps, 160 ms in all. The limit of 150 ms leaves
             // some room for timing.
             EXPECT_GE(a.pieces.back() - a.pieces.front(), 150ms);
             EXPECT_EQ(code, 9);
         }},
        {"trailing bytes", [](SimServer& s) { s.SetTrailingBytes(3); }, 11,
         [&](const MasterLine::Arrival& a, Clock::duration, int code) {
             ASSERT_EQ(a.bytes.size(), 11u);
             // The whole valid reply comes first and the three extra bytes after it, 8 + 3 = 11.
             EXPECT_EQ(HexText({a.bytes.begin(), a.bytes.begin() + 8}), HexText(writeReply));
             EXPECT_EQ(code, 9);
         }},
        {"delay", [](SimServer& s) { s.SetReplyDelay(300ms); }, 8,
         [&](const MasterLine::Arrival& a, Clock::duration, int code) {
             EXPECT_EQ(HexText(a.bytes), HexText(writeReply));
             ASSERT_FALSE(a.pieces.empty());
             EXPECT_GE(a.pieces.front(), 290ms);
             EXPECT_EQ(code, 9);
         }},
    };
    StartServer(test::Unpaced());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One server serves all the cases and a fault stays set until cleared, so without this the
        // faults would add up.
        server->ClearFaults();
        // Back to 0 before each case, so that a 9 afterwards can only come from this case's write.
        server->WithInstrument([](Instrument& i) { i.SetCorrectionRegisterValue(0); });
        c.fault(*server);
        const Clock::time_point sent = Clock::now();
        // After this write the silent case asks for one byte that must not come, and so waits its
        // full 300 ms. The others get up to 600 ms, more than the 300 ms delay or the 160 ms of
        // the split reply.
        line->Write(codeWrite);
        // A reply that ends where it should is whole: nothing follows it.
        const MasterLine::Arrival arrival =
            line->Read(c.length == 0 ? 1 : c.length, c.length == 0 ? 300ms : 600ms);
        EXPECT_TRUE(line->Read(1, 50ms).bytes.empty());
        const int code = server->WithInstrument([](Instrument& i) { return i.CorrectionCode(); });
        c.check(arrival, Clock::now() - sent, code);
    }
}

// With the fault set to start at request 2, the first read is answered and the second and third
// are not. Clearing the faults brings replies back without restarting the server.
TEST_F(SimServerTest, FaultsCanWaitForALaterRequest) {
    StartServer(test::Unpaced());
    server->SetFaultFromRequest(2);
    server->SetSilent(true);
    EXPECT_EQ(HexText(line->Exchange(CodeRead, 7)), HexText(CodeReply)) << "first is answered";
    EXPECT_TRUE(line->Exchange(CodeRead, 7, 200ms).empty()) << "second is not";
    EXPECT_TRUE(line->Exchange(CodeRead, 7, 200ms).empty()) << "nor any after it";
    server->ClearFaults();
    EXPECT_EQ(HexText(line->Exchange(CodeRead, 7)), HexText(CodeReply));
}

TEST_F(SimServerTest, RepliesTakeTheLinesTime) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        std::int32_t baud;
        Clock::duration atLeast;  // 8 bytes in and 21 out at 11 bits each, less a little
    } const cases[] = {{9600, 31ms}, {2400, 128ms}};
    // Reads 8 registers, so the reply has 3 + 16 + 2 = 21 bytes. With the 8 of the request that is
    // 29 bytes or 319 bits: about 33.2 ms at 9600 and 132.9 ms at 2400, just above the limits in
    // the table.
    const auto channelRead = WithCrc("01 03 7F 00 00 08");
    for (const Case& c : cases) {
        StartServer(test::PacedAt(c.baud));
        const Clock::time_point start = Clock::now();
        line->Write(channelRead);
        const MasterLine::Arrival arrival = line->Read(21, 1s);
        EXPECT_EQ(arrival.bytes.size(), 21u) << c.baud;
        EXPECT_GE(Clock::now() - start, c.atLeast) << c.baud;
        // MasterLine notes one piece per successful read, so a reply delivered in one go would
        // count as a single piece.
        EXPECT_GE(arrival.pieces.size(), 3u) << c.baud << ": bytes trickle, not one burst";
        // The line closes before its server goes, and the next round starts a fresh pair at
        // another speed.
        line.reset();
        server.reset();
    }
}

TEST_F(SimServerTest, RequestsAreTakenWhenTheirLastByteWouldBeIn) {
    // The master's write reaches a pseudo-terminal at once; a real line needs the wire time.
    struct Case {
        bool paced;
        std::int32_t baud;
        // 13 x 11 = 143 bits, which take 14.896 ms at 9600 and 1.241 ms at 115200. Without pacing
        // no wire time is added, so the expected value is 0.
        double wireMs;  // 13 bytes at 11 bits each
    } const cases[] = {{false, 9600, 0.0}, {true, 9600, 14.896}, {true, 115200, 1.241}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.paced ? "paced at " : "unpaced at ") << c.baud);
        ServerOptions options = test::PacedAt(c.baud);
        options.pacing = c.paced;
        StartServer(options);
        // Times count in days, so this is the same time yesterday.
        const TDateTime written = LocalDateTimeNow() - 1.0;
        const DeviceTimeBytes word = PackDeviceTime(written);
        // Taken after the value is packed and just before the frame goes out, so that little
        // besides the wire time lies between it and the recorded arrival.
        const TDateTime sent = LocalDateTimeNow();
        EXPECT_EQ(line->Exchange(
                          WithCrc("01 10 0E E0 00 02 04 " + HexText({word.begin(), word.end()})), 8)
                      .size(),
                  8u);
        const auto record =
            server->WithInstrument([](Instrument& i) { return i.LastClockWrite(); });
        ASSERT_TRUE(record);
        // The difference is in days, and a day has 86,400,000 ms.
        const double arrivedMs = (record->arrival - sent) * 86'400'000.0;
        // The computer's clock counts whole milliseconds; a busy machine may add some more.
        EXPECT_GE(arrivedMs, c.wireMs - 1.0);
        EXPECT_LE(arrivedMs, c.wireMs + 40.0);
        line.reset();
        server.reset();
    }
}

// Writes the instrument's clock at a frozen moment and then moves the computer's clock by hand.
// The written second must last a full 1000 ms from the write: at 999 ms the old value still shows,
// just past 1000 ms the next one does.
TEST_F(SimServerTest, AClockWriteStartsItsSecondWhenTheFrameIsIn) {
    const TDateTime start = LocalDateTimeNow();
    // Replaces the computer's clock, so that the steps below do not depend on how fast the machine
    // runs.
    test::FixedNow now{start + 0.4 / 86400.0};
    const TDateTime written = start - 1.0;
    const auto wordOf = [](TDateTime value) {
        const DeviceTimeBytes bytes = PackDeviceTime(value);
        return HexText({bytes.begin(), bytes.end()});
    };
    const std::vector<std::uint8_t> clockRead = WithCrc("01 03 0E E0 00 02");
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        ServerOptions options = test::PacedAt(115200);
        options.pacing = paced;
        StartServer(options);
        ASSERT_EQ(line->Exchange(WithCrc("01 10 0E E0 00 02 04 " + wordOf(written)), 8).size(), 8u);
        const struct {
            double afterMs;
            TDateTime shows;
        } reads[] = {{0.0, written}, {999.0, written}, {1000.01, written + 1.0 / 86400.0}};
        // The last step is 1000.01 ms and not 1000, so that floating-point rounding in fractions
        // of a day cannot land just short of the full second.
        for (const auto& r : reads) {
            // The write happened at start + 400 ms, so a step of 999 puts the clock at start +
            // 1399 ms.
            now.Set(start + (400.0 + r.afterMs) / 86'400'000.0);
            EXPECT_EQ(HexText(line->Exchange(clockRead, 9)),
                      HexText(WithCrc("01 03 04 " + wordOf(r.shows))))
                << r.afterMs << " ms after the write";
        }
        // The second round writes the same value again and must do so at the same moment, not at
        // the time of the last read.
        now.Set(start + 0.4 / 86400.0);
        line.reset();
        server.reset();
    }
}

// A real instrument hears only its own speed: a request from a master set to another is noise to
// it, so it goes unanswered, and the log names both speeds.
TEST_F(SimServerTest, ARequestAtAnotherSpeedGoesUnansweredAndIsLogged) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    ServerOptions options = test::Unpaced(log);
    options.baud = 9600;
    StartServer(options);
    ASSERT_EQ(server->LinkAs(3), LinkResult::Linked);
    // MasterLine sets no speed, so the requests below go through the serial port functions, which
    // take one.
    line.reset();
    struct Case {
        std::int32_t baud;
        bool answered;
    } const cases[] = {{2400, false}, {9600, true}, {115200, false}};
    // The server's count runs on over all cases: it must be 1 after the request at 2400 and 2
    // after the one at 115200.
    std::size_t mismatches = 0;
    for (const Case& c : cases) {
        const os::PortOpenResult port = os::OpenSerialPort(3, c.baud);
        ASSERT_EQ(port.status, os::PortOpenStatus::Opened) << c.baud;
        ASSERT_EQ(os::WriteSerialPort(port.handle, CodeRead.data(), CodeRead.size()),
                  static_cast<long>(CodeRead.size()));
        std::vector<std::uint8_t> reply;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        if (c.answered) {
            while (reply.size() < 7 && std::chrono::steady_clock::now() < deadline) {
                if (os::WaitSerialReadable(port.handle, 100ms) != os::WaitOutcome::Readable) {
                    continue;
                }
                std::uint8_t buffer[64];
                const long n = os::ReadSerialPort(port.handle, buffer, sizeof buffer);
                if (n > 0) reply.insert(reply.end(), buffer, buffer + n);
            }
            EXPECT_EQ(HexText(reply), HexText(CodeReply)) << c.baud;
        } else {
            // Once the request is counted, the server has done all it will do with it.
            ++mismatches;
            while (server->MismatchedRequests() < mismatches &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(5ms);
            }
            EXPECT_EQ(server->MismatchedRequests(), mismatches) << c.baud;
            std::uint8_t buffer[64];
            // A result of zero or less means that no byte was waiting, so the request had no
            // reply.
            EXPECT_LE(os::ReadSerialPort(port.handle, buffer, sizeof buffer), 0) << c.baud;
        }
        os::CloseSerialPort(port.handle);
    }
    // Ends the server's use of the log before LogLines rewinds and closes it.
    server->Stop();

    std::vector<std::string> lines = LogLines(log);
    ASSERT_EQ(lines.size(), 4u);
    // Cuts the time stamp: "hh:mm:ss.mmm" has 12 characters and a space follows.
    for (std::string& l : lines) l = l.substr(13);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "!! request at 2400 bit/s, instrument at 9600: not understood, no reply\n",
                         "<- " + HexText(CodeRead) + "\n", "-> " + HexText(CodeReply) + "\n",
                         "!! request at 115200 bit/s, instrument at 9600: not understood, no "
                         "reply\n"}));
    // Only the request at 9600 counts as received. The two mismatched ones appear in the log and
    // in their own counter, but not among the frames.
    EXPECT_EQ(server->ReceivedFrames().size(), 1u);
}

TEST_F(SimServerTest, LogsEachFrameAsOneHexLine) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    StartServer(test::Unpaced(log));
    line->Exchange(CodeRead, 7);
    line->Write(Hex("01 03 0E E0 00 03 06 D6"));
    ASSERT_TRUE(server->WaitForReceived(2, 1s));
    // Leaves time for a reply that must not come. If the server answered the bad frame, a fourth
    // line would appear below.
    std::this_thread::sleep_for(20ms);
    server->Stop();

    std::vector<std::string> lines = LogLines(log);
    ASSERT_EQ(lines.size(), 3u);
    // Time stamp with milliseconds, direction arrow, then two-digit upper-case hex bytes with
    // single spaces between them and none before the newline.
    const std::regex stamp(R"(^\d\d:\d\d:\d\d\.\d\d\d (<-|->) ([0-9A-F]{2})( [0-9A-F]{2})*\n$)");
    for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, stamp)) << l;
    EXPECT_EQ(lines[0].substr(13), "<- " + HexText(CodeRead) + "\n");
    EXPECT_EQ(lines[1].substr(13), "-> " + HexText(CodeReply) + "\n");
    EXPECT_EQ(lines[2].substr(13), "<- 01 03 0E E0 00 03 06 D6\n");
}

// Ten rounds make even one leaked descriptor per round show as a difference of ten. The second
// Stop in each round checks that stopping a stopped server does no harm.
TEST_F(SimServerTest, StartAndStopLeaveNoDescriptorsBehind) {
    const int before = ks::test::OpenDescriptorCount();
    for (int i = 0; i < 10; ++i) {
        SimServer s(test::Unpaced());
        ASSERT_TRUE(s.Start());
        ASSERT_EQ(s.LinkAs(4), LinkResult::Linked);
        s.Stop();
        s.Stop();
        EXPECT_FALSE(s.Running());
    }
    EXPECT_EQ(ks::test::OpenDescriptorCount(), before);
}

// Adds the place where a COM link is expected and a way to put something there before the server
// does.
class SimServerLink : public SimServerTest {
  protected:
    fs::path Entry(int com) const {
        return fs::path(configHome.Path()) / "Norvik/Kadrix7342/ports" /
               ("COM" + std::to_string(com));
    }
    // The folder may not exist before the first link is made, so it is created before the entry.
    void Prepare(const fs::path& entry, const std::function<void(const fs::path&)>& make) {
        fs::create_directories(entry.parent_path());
        make(entry);
    }
};

// Puts a different thing at each COM entry and then asks for the link. A missing entry or a link
// into /dev/pts gives way, even with nothing behind it; a refusal must leave the type and target
// of what was there unchanged.
TEST_F(SimServerLink, ReplacesOnlyLinksToPseudoTerminals) {
    StartServer(test::Unpaced());
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> existing;
        LinkResult expected;
    } const cases[] = {
        {"no entry", [](const fs::path&) {}, LinkResult::Linked},
        {"a stale simulator's link",
         [](const fs::path& p) { fs::create_symlink("/dev/pts/999", p); }, LinkResult::Linked},
        {"a link to a real device",
         [](const fs::path& p) { fs::create_symlink("/dev/ttyUSB0", p); },
         LinkResult::RefusedNotPty},
        {"a link to a regular file",
         [](const fs::path& p) {
             std::ofstream(p.string() + ".txt") << "x";
             fs::create_symlink(p.string() + ".txt", p);
         },
         LinkResult::RefusedNotPty},
        {"a regular file", [](const fs::path& p) { std::ofstream(p) << "keep me"; },
         LinkResult::RefusedNotPty},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, LinkResult::RefusedNotPty},
    };
    int com = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path entry = Entry(com);
        Prepare(entry, c.existing);
        // symlink_status looks at the entry itself. A plain status call would follow a link and
        // report its target, which may not exist.
        const auto statusBefore = fs::symlink_status(entry).type();
        const std::string targetBefore =
            fs::is_symlink(fs::symlink_status(entry)) ? fs::read_symlink(entry).string() : "";
        EXPECT_EQ(server->LinkAs(com), c.expected);
        if (c.expected == LinkResult::Linked) {
            EXPECT_EQ(fs::read_symlink(entry).string(), server->SlavePath());
            EXPECT_EQ(server->LinkPath(), entry.string());
        } else {
            EXPECT_EQ(fs::symlink_status(entry).type(), statusBefore);
            if (!targetBefore.empty()) {
                EXPECT_EQ(fs::read_symlink(entry).string(), targetBefore);
            }
        }
        // Each case gets its own number, 10 to 15, so that what one leaves behind cannot affect
        // the next.
        ++com;
    }
}

TEST_F(SimServerLink, LinkLivesWhileTheServerDoes) {
    StartServer(test::Unpaced());
    // The numbers just outside the range on both sides, 0 and 33, are refused.
    EXPECT_EQ(server->LinkAs(0), LinkResult::BadComNumber);
    EXPECT_EQ(server->LinkAs(33), LinkResult::BadComNumber);

    ASSERT_EQ(server->LinkAs(6), LinkResult::Linked);
    ASSERT_EQ(server->LinkAs(7), LinkResult::Linked);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Entry(6)))) << "moving on drops the old link";
    EXPECT_EQ(fs::read_symlink(Entry(7)).string(), server->SlavePath());

    server->Stop();
    // Asks for the link itself: once the terminal is gone, a check that follows links would say
    // "not there" even if a dangling link had been left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Entry(7))));

    // A link that somebody pointed elsewhere meanwhile is not ours to remove.
    SimServer other(test::Unpaced());
    ASSERT_TRUE(other.Start());
    ASSERT_EQ(other.LinkAs(8), LinkResult::Linked);
    // create_symlink fails on a name that exists, so the server's own link has to go first.
    fs::remove(Entry(8));
    fs::create_symlink("/dev/pts/998", Entry(8));
    other.Stop();
    EXPECT_EQ(fs::read_symlink(Entry(8)).string(), "/dev/pts/998");
}

}  // namespace
}  // namespace ks::sim
