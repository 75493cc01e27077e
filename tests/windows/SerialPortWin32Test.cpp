// The Win32 serial port under Wine, against the Linux ks7342-sim behind a dosdevices entry. The
// port numbers are those that the test fixture maps (see CMakeLists.txt).
#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HexBytes.h"
#include "instrument/RegisterMap.h"
#include "line/AbortEvent.h"
#include "line/Link.h"
#include "line/PortTable.h"
#include "modbus/ModbusCrc.h"
#include "modbus/ModbusExchange.h"
#include "platform/IoEvent.h"
#include "platform/SerialPort.h"

namespace ks {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The cast drops fractions, so 149.9 ms counts as 149.
long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

TEST(Win32PortOpening, StatusFollowsWhatStandsBehindTheName) {
    // A name with nothing behind it and a name that leads to a plain file must be told apart by
    // status, and neither may hand out a handle.
    const os::PortOpenResult none = os::OpenSerialPort(KS_MISSING_COM, 9600);
    EXPECT_EQ(none.status, os::PortOpenStatus::CannotOpen);
    EXPECT_EQ(none.handle, os::InvalidPort);
    EXPECT_EQ(none.systemError, ERROR_FILE_NOT_FOUND);

    const os::PortOpenResult plainFile = os::OpenSerialPort(KS_FILE_COM, 9600);
    EXPECT_EQ(plainFile.status, os::PortOpenStatus::NotADevice);
    EXPECT_EQ(plainFile.handle, os::InvalidPort);
}

// The OS layer's port on the simulated instrument (address 1), and an abort event.
class SimulatorPort : public ::testing::Test {
  protected:
    void SetUp() override {
        const os::PortOpenResult opened = os::OpenSerialPort(KS_SIM_COM, KS_SIM_BAUD);
        // A failed ASSERT here skips the test body, but TearDown still runs and then passes on the
        // invalid handles that the members start with.
        ASSERT_EQ(opened.status, os::PortOpenStatus::Opened)
            << "is ks7342-sim up behind COM" << KS_SIM_COM << "? system error "
            << opened.systemError;
        port_ = opened.handle;
        abort_ = os::CreateIoEvent();
        ASSERT_NE(abort_, os::InvalidEvent);
    }
    void TearDown() override {
        os::CloseSerialPort(port_);
        os::CloseIoEvent(abort_);
    }

    void Send(const std::string& hexWithoutCrc) const {
        const std::vector<std::uint8_t> frame = test::WithCrc(hexWithoutCrc);
        // The whole frame, CRC included, has to be taken by one write.
        ASSERT_EQ(os::WriteSerialPort(port_, frame.data(), frame.size()),
                  static_cast<long>(frame.size()));
    }

    // What arrives until `count` bytes are in or `timeout` has passed, through waits and reads.
    std::vector<std::uint8_t> Gather(std::size_t count, milliseconds timeout) const {
        std::vector<std::uint8_t> got;
        const Clock::time_point deadline = Clock::now() + timeout;
        // Reads first and waits only when a read brought nothing, so bytes that are already there
        // cost no wait. A timeout or an abort returns to the loop's checks; a failed read or wait
        // ends it with what has come so far.
        while (got.size() < count && Clock::now() < deadline) {
            std::uint8_t chunk[255];
            const long n = os::ReadSerialPort(port_, chunk, sizeof chunk);
            EXPECT_GE(n, 0);
            if (n < 0) break;
            got.insert(got.end(), chunk, chunk + n);
            if (n > 0) continue;
            // Rounding up keeps the last fraction of a millisecond from becoming a wait of 0,
            // which would make the loop spin.
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
            if (os::WaitSerialReadable(port_, left, abort_) == os::WaitOutcome::Failed) break;
        }
        return got;
    }

    os::PortHandle port_ = os::InvalidPort;
    os::EventHandle abort_ = os::InvalidEvent;
};

// Asks address 1, with function 03, for 3 registers from 0EE0. The reply is address, function,
// byte count 06, 6 data bytes and 2 CRC bytes: 11 in all.
const char* const ReadClock = "01 03 0E E0 00 03";

TEST_F(SimulatorPort, ReplyComesWholeThroughWaitsAndReads) {
    Send(ReadClock);
    const std::vector<std::uint8_t> reply = Gather(11, milliseconds(2000));
    ASSERT_EQ(reply.size(), 11u) << test::HexText(reply);
    EXPECT_EQ(test::HexText({reply.begin(), reply.begin() + 3}), "01 03 06");
    // The byte a wait takes from the line must come back first, in its place.
    EXPECT_TRUE(FrameCrcMatches(reply.data(), 11)) << test::HexText(reply);
}

TEST_F(SimulatorPort, QuietLineTimesOutAndReadsStillReturnAtOnce) {
    Clock::time_point start = Clock::now();
    EXPECT_EQ(os::WaitSerialReadable(port_, milliseconds(150), abort_), os::WaitOutcome::TimedOut);
    // Allows the wait to end up to 10 ms short of the 150 asked for.
    EXPECT_GE(MillisecondsSince(start), 140);
    EXPECT_LT(MillisecondsSince(start), 1000);

    start = Clock::now();
    std::uint8_t chunk[255];
    // With nothing received, a read gives 0 at once; Gather depends on this, as a blocking read
    // would hold it past its deadline.
    EXPECT_EQ(os::ReadSerialPort(port_, chunk, sizeof chunk), 0);
    EXPECT_LT(MillisecondsSince(start), 100);

    // An exchange after the timeout shows that the expired wait left nothing behind that swallows
    // or delays bytes.
    Send(ReadClock);
    EXPECT_EQ(Gather(11, milliseconds(2000)).size(), 11u);
}

TEST_F(SimulatorPort, AbortEventEndsTheWait) {
    // Signalled before the wait begins: the wait must notice an abort that is already there, not
    // only one that comes later.
    os::SignalIoEvent(abort_);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(os::WaitSerialReadable(port_, milliseconds(5000), abort_), os::WaitOutcome::Aborted);
    EXPECT_LT(MillisecondsSince(start), 100);

    os::ResetIoEvent(abort_);
    // After the reset a quiet line must time out again, so the earlier abort is not reported
    // twice.
    EXPECT_EQ(os::WaitSerialReadable(port_, milliseconds(50), abort_), os::WaitOutcome::TimedOut);

    // Signals about 100 ms into a wait of 5000, so an early return can be told from a timeout.
    std::thread signaller([this] {
        std::this_thread::sleep_for(milliseconds(100));
        os::SignalIoEvent(abort_);
    });
    start = Clock::now();
    const os::WaitOutcome outcome = os::WaitSerialReadable(port_, milliseconds(5000), abort_);
    // Taken before the join, so that the thread's own end is not counted.
    const long long waited = MillisecondsSince(start);
    signaller.join();
    EXPECT_EQ(outcome, os::WaitOutcome::Aborted);
    // The lower bound shows that the wait really blocked until the signal came.
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, 2000);

    // The line works on after an aborted wait.
    os::ResetIoEvent(abort_);
    Send(ReadClock);
    EXPECT_EQ(Gather(11, milliseconds(2000)).size(), 11u);
}

// The exchange on a link whose port table opened the simulator's port, as the commands run it.
class SimulatorLink : public ::testing::Test {
  protected:
    void SetUp() override {
        // The port table counts from 0, so COM5 would be index 4.
        ASSERT_TRUE(link_.OpenPort(KS_SIM_COM - 1, KS_SIM_BAUD))
            << "is ks7342-sim up behind COM" << KS_SIM_COM << "? system error "
            << link_.Ports().Record(KS_SIM_COM - 1).systemError;
    }

    ExchangeResult ReadClock(int address) {
        return ReadHoldingRegisters(link_, address, reg::Clock, reg::ClockWithCode);
    }

    Link link_;
    // Declared after link_, so it is set up once the link exists and is released before the link
    // goes.
    AbortEventScope context_{link_};
};

TEST_F(SimulatorLink, ExchangeReadsTheInstrumentClock) {
    const ExchangeResult read = ReadClock(1);
    EXPECT_EQ(read.status, StatusOk);
    // The same 11 bytes as in the port tests: 3 of header, 6 of data and 2 of CRC.
    EXPECT_EQ(read.Received(), 11);
    EXPECT_EQ(test::HexText({read.reply.begin(), read.reply.begin() + 3}), "01 03 06");
}

TEST_F(SimulatorLink, NoReplyEndsAtTheDeadline) {
    const Clock::time_point start = Clock::now();
    const ExchangeResult read = ReadClock(2);  // the simulator answers address 1 only
    const long long waited = MillisecondsSince(start);
    EXPECT_EQ(read.status, NoValidReply);
    EXPECT_EQ(read.fault, ExchangeFault::NoReply);
    // Giving up before the deadline would cut off a slow instrument; the 700 ms above it leave
    // room for a loaded machine.
    EXPECT_GE(waited, ReplyDeadlineDuration.count());
    EXPECT_LT(waited, ReplyDeadlineDuration.count() + 700);
}

TEST_F(SimulatorLink, AbortFromAnotherThreadEndsTheExchange) {
    std::thread aborter([this] {
        std::this_thread::sleep_for(milliseconds(100));
        link_.Abort();
    });
    const Clock::time_point start = Clock::now();
    // Address 2 gives no answer, so the exchange is still waiting when the abort comes after 100
    // ms. The fault must be Aborted here, where the silent line alone gave NoReply.
    const ExchangeResult read = ReadClock(2);
    const long long waited = MillisecondsSince(start);
    aborter.join();
    EXPECT_EQ(read.status, NoValidReply);
    EXPECT_EQ(read.fault, ExchangeFault::Aborted);
    EXPECT_LT(waited, 1000);

    // Once the abort is cleared, the same link must carry an exchange again.
    link_.ClearAbort();
    EXPECT_EQ(ReadClock(1).status, StatusOk);
}

}  // namespace
}  // namespace ks
