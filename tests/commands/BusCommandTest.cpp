#include <chrono>
#include <functional>
#include <thread>

#include "CommandFixture.h"
#include "commands/BusScan.h"
#include "commands/ClockReadCommand.h"
#include "commands/CommandFrame.h"
#include "commands/CorrectTimeCommand.h"
#include "commands/SetTimeCommand.h"
#include "line/AbortEvent.h"
#include "modbus/BroadcastWrite.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::InMemoryLine;

// Several instruments on one line, as a service engineer meets them.
class BusCommandTest : public test::CommandFixture {
  protected:
    // The scan's work with the port open, as a command runs it.
    std::vector<int> Scan(int first, int last, std::chrono::milliseconds allowance) {
        link.SetReplyDeadline(ScanReplyDeadline(allowance, host.baud));
        std::vector<int> found;
        RunCommandFrame(link, host, [&](const LineChoice&) {
            for (const ScanAnswer& a : ScanAddresses(link, first, last).answers) {
                found.push_back(a.address);
            }
            return CommandFailure{};
        });
        return found;
    }
};

TEST_F(BusCommandTest, BroadcastSetTimeWritesBothWordsToEveryInstrumentAndSucceeds) {
    StartBus({1, 2, 3});
    FixClock(test::At(2021, 4, 27, 15, 30, 44, 900));
    host.deviceNumber = BroadcastAddress;

    const auto start = Clock::now();
    const SetTimeOutcome outcome = RunSetTime(link, host);
    const auto took = Clock::now() - start;

    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.broadcast);
    EXPECT_EQ(ReceivedHex(), (std::vector<std::string>{"00 10 0E E0 00 02 04 AD F7 F4 54 63 1A",
                                                       "00 10 04 1A 00 02 04 AD F7 F4 54 92 81"}));
    EXPECT_TRUE(sim->SentFrames().empty());
    EXPECT_EQ(host.dialogs.size(), 1u);  // the confirmation only: a success
    EXPECT_EQ(host.steps,
              (std::vector<std::string>{"dialog", "hide gauge", "disable", "enable", "focus"}));
    sim->WithBus([](sim::InstrumentBus& bus) {
        for (const sim::Instrument& instrument : bus.Instruments()) {
            EXPECT_EQ(instrument.ClockWord() >> 6, 0x54F4F7ADu >> 6) << int(instrument.Address());
            EXPECT_EQ(instrument.LastSettingWord(), 0x54F4F7ADu) << int(instrument.Address());
        }
    });
    // Each write is followed by the turnaround, through the host so a window keeps painting,
    // and never by the reply deadline.
    const std::chrono::microseconds turnaround = BroadcastTurnaroundDelay(13, host.baud);
    ASSERT_GE(host.pauses.size(), 2u);
    EXPECT_EQ(host.pauses.back(), turnaround);
    EXPECT_EQ(host.pauses[host.pauses.size() - 2], turnaround);
    EXPECT_LT(took, ReplyDeadlineDuration);
    ExpectResourcesReleased();
}

TEST_F(BusCommandTest, CommandsThatReadRefuseTheBroadcastAddressAndOpenNothing) {
    StartBus({1, 2});
    // A failed opening of an earlier command must not be reported for a refusal.
    link.SetPortOpener([](int, std::int32_t) { return PortOpening{}; });
    link.OpenPort(Com - 1, host.baud);
    link.SetPortOpener(OpenSerialTransport);
    struct Case {
        const char* what;
        std::function<bool()> run;
    } const cases[] = {
        {"CorrectTime", [&] { return RunCorrectTime(link, host).reported; }},
        {"the clock read", [&] { return RunClockRead(link, host).read; }},
    };
    for (const Case& c : cases) {
        ResetHost();
        host.deviceNumber = BroadcastAddress;
        host.onDialog = [&c](const test::RecordingHost::Dialog& d) {
            EXPECT_FALSE(d.portOpen) << c.what;
            EXPECT_FALSE(d.ioContextExists) << c.what;
        };
        EXPECT_FALSE(c.run()) << c.what;
        EXPECT_EQ(host.Errors(), std::vector<std::string>{BroadcastReadRefusedText}) << c.what;
        EXPECT_EQ(host.dialogs.back().buttons, ButtonCancel) << c.what;
        // The ending of any refused command: shown while busy, then the failure ending.
        EXPECT_EQ(host.steps, (std::vector<std::string>{"hide gauge", "disable", "dialog", "enable",
                                                        "hide gauge", "focus"}))
            << c.what;
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(ReceivedHex().empty());
    ExpectResourcesReleased();
}

TEST_F(BusCommandTest, AScanFindsExactlyTheServedAddresses) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> served;
        int first;
        int last;
    } const cases[] = {
        {"three among ten", {2, 5, 9}, 1, 10},
        {"the ends of the range", {3, 7}, 3, 7},
        {"none in the range", {1, 2}, 3, 6},
    };
    // On the in-memory line the silent addresses cost no real deadline; the command-line scan
    // meets a real line.
    for (const Case& c : cases) {
        StartMemoryBus(c.served);
        std::vector<int> expected;
        for (const std::uint8_t a : c.served) {
            if (a >= c.first && a <= c.last) expected.push_back(a);
        }
        EXPECT_EQ(Scan(c.first, c.last, ScanReplyAllowance), expected) << c.what;
        EXPECT_EQ(memory->ReceivedFrames().size(), static_cast<std::size_t>(c.last - c.first + 1))
            << c.what;
        ExpectResourcesReleased();
    }
}

// An instrument slower than the scan's deadline answers while the next address is asked: its
// reply, good CRC and all, must not pass for that address's.
TEST_F(BusCommandTest, ALateReplyIsNotTakenForTheNextAddress) {
    StartBus({1});
    sim->SetReplyDelay(80ms);
    EXPECT_EQ(Scan(1, 6, 30ms), std::vector<int>{});
}

// Whichever step meets the hang-up, the scan ends there instead of crawling on through every
// address left.
TEST_F(BusCommandTest, AScanEndsAtTheAddressWhereTheLineHungUp) {
    struct Case {
        const char* what;
        bool InMemoryLine::*fault;
        std::size_t sent;
    } const cases[] = {
        {"the request's write", &InMemoryLine::writesGone, 2},
        {"the wait for the reply", &InMemoryLine::hungUp, 3},
    };
    for (const Case& c : cases) {
        StartMemoryBus({1, 2, 3});
        link.SetReplyDeadline(ScanReplyDeadline(ScanReplyAllowance, host.baud));
        ScanOutcome outcome;
        RunCommandFrame(link, host, [&](const LineChoice&) {
            outcome = ScanAddresses(link, 1, HighestScannedAddress, [&](int address, int) {
                if (address == 3) memory->Line().*c.fault = true;
            });
            return CommandFailure{};
        });
        EXPECT_EQ(outcome.answers.size(), 2u) << c.what;
        ASSERT_TRUE(outcome.lineGone.has_value()) << c.what;
        EXPECT_EQ(outcome.lineGone->address, 3) << c.what;
        EXPECT_EQ(outcome.lineGone->fault, ExchangeFault::LineHungUp) << c.what;
        EXPECT_EQ(memory->ReceivedFrames().size(), c.sent) << c.what;
        ExpectResourcesReleased();
    }
}

}  // namespace
}  // namespace ks
