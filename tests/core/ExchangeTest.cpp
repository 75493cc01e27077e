#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ConfigHome.h"
#include "Pty.h"
#include "line/AbortEvent.h"
#include "line/Link.h"
#include "modbus/ModbusExchange.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clock write of 2021-04-27 15:30:44 and its reply.
const char* const Request = "01 10 0E E0 00 02 04 AD F7 F4 54";
const char* const RequestOnWire = "01 10 0E E0 00 02 04 AD F7 F4 54 67 E6";
const char* const Reply = "01 10 0E E0 00 02 42 D6";

// The master's side of an exchange over a real pseudo-terminal; the test plays the instrument.
// The cases that turn on the deadline and the gathering's details run on the in-memory line
// (ExchangeOnMemoryLineTest); these keep the real line covered on each path.
class ExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        line_.LinkAs(4);
        ASSERT_TRUE(link_.OpenPort(3, 115200));
    }
    void TearDown() override {
        if (instrument_.joinable()) instrument_.join();
        link_.ClosePorts();
    }

    // The request of `hex` after its address byte, with a reply of `replyLength` bytes.
    void FillRequest(const char* hex, int replyLength = 8) {
        const auto bytes = test::Hex(hex);
        request_ = {
            static_cast<ModbusFunction>(bytes[1]), {bytes.begin() + 2, bytes.end()}, replyLength};
    }

    // Reads one request of `size` bytes, then sends the pieces with a pause between them.
    void AnswerWith(std::size_t requestSize, std::vector<std::string> pieces,
                    std::chrono::milliseconds pause = 0ms) {
        instrument_ = std::thread([this, requestSize, pieces = std::move(pieces), pause] {
            heard_ = line_.Read(requestSize, 3000ms);
            for (const std::string& piece : pieces) {
                line_.Write(test::Hex(piece));
                std::this_thread::sleep_for(pause);
            }
        });
    }

    StatusCode Exchange(std::chrono::milliseconds* took = nullptr) {
        const auto start = Clock::now();
        result_ = ks::Exchange(link_, address_, request_);
        received_ = result_.Received();
        const StatusCode status = result_.status;
        if (took)
            *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (instrument_.joinable()) instrument_.join();
        return status;
    }

    std::string Buffer(std::size_t count) const {
        return test::HexText({result_.reply.begin(), result_.reply.begin() + count});
    }

    test::ScopedConfigHome configHome_;
    test::PtyMaster line_;
    Link link_;
    std::thread instrument_;
    std::vector<std::uint8_t> heard_;
    int received_ = -1;
    int address_ = 1;
    ModbusRequest request_;
    ExchangeResult result_;
};

TEST_F(ExchangeTest, AGoodReplyIsTakenAsSoonAsItIsIn) {
    FillRequest(Request);
    AnswerWith(13, {"01 10 0E", "E0 00 02 42 D6"}, 30ms);
    std::chrono::milliseconds took{};
    EXPECT_EQ(Exchange(&took), StatusOk);
    EXPECT_EQ(test::HexText(heard_), RequestOnWire);
    EXPECT_EQ(Buffer(8), Reply);
    EXPECT_EQ(received_, 8);
    EXPECT_LT(took, 1000ms);
}

TEST_F(ExchangeTest, NoReplyWaitsOutTheRealDeadline) {
    address_ = 0;
    FillRequest(Request);
    AnswerWith(13, {});
    std::chrono::milliseconds took{};
    EXPECT_EQ(Exchange(&took), NoValidReply);
    EXPECT_EQ(test::HexText({heard_.begin(), heard_.begin() + 1}), "00");
    EXPECT_GE(took, 1700ms);
    EXPECT_LT(took, 3000ms);
    EXPECT_EQ(result_.fault, ExchangeFault::NoReply);
}

TEST_F(ExchangeTest, AbortFromAnotherThreadEndsTheWaitAtOnce) {
    AbortEventScope abortEvent(link_);
    FillRequest(Request);
    std::thread aborter([this] {
        std::this_thread::sleep_for(200ms);
        link_.Abort();
    });
    std::chrono::milliseconds took{};
    EXPECT_EQ(Exchange(&took), NoValidReply);
    aborter.join();
    EXPECT_LT(took, 1000ms);
    EXPECT_EQ(result_.fault, ExchangeFault::Aborted);
}

TEST_F(ExchangeTest, ALineThatGoesAwayDuringTheWaitIsAReadFailureAtOnce) {
    FillRequest(Request);
    instrument_ = std::thread([this] {
        line_.Read(13, 3000ms);
        std::this_thread::sleep_for(100ms);
        line_.HangUp();
    });
    std::chrono::milliseconds took{};
    EXPECT_EQ(Exchange(&took), StatusPortReadFailed);
    EXPECT_LT(took, 1000ms);
    EXPECT_EQ(result_.fault, ExchangeFault::LineHungUp);
}

}  // namespace
}  // namespace ks
