#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ConfigHome.h"
#include "LinkState.h"
#include "ModbusExchange.h"
#include "MoreCOM.h"
#include "Pty.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The clock write of the worked example and its reply.
const char* const Request = "01 10 0E E0 00 02 04 AD F7 F4 54";
const char* const RequestOnWire = "01 10 0E E0 00 02 04 AD F7 F4 54 67 E6";
const char* const Reply = "01 10 0E E0 00 02 42 D6";

// The master's side of an exchange over a real pseudo-terminal; the test plays the instrument.
class ExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        line_.LinkAs(4);
        test::ResetLinkState(115200);
        RequestedPorts = PortMask(3);
        ASSERT_TRUE(OpenRequestedPorts());
        ActivePort = PortTable[3].handle;
    }
    void TearDown() override {
        if (instrument_.joinable()) instrument_.join();
        CloseOpenedPorts();
    }

    void FillRequest(const char* hex) {
        const auto bytes = test::Hex(hex);
        std::copy(bytes.begin() + 1, bytes.end(), ExchangeBuffer.begin() + 1);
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

    StatusCode Exchange(int n, int e, std::chrono::milliseconds* took = nullptr) {
        const auto start = Clock::now();
        const StatusCode status = ModBus(ExchangeBuffer, n, e, received_);
        if (took)
            *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (instrument_.joinable()) instrument_.join();
        return status;
    }

    std::string Buffer(std::size_t count) const {
        return test::HexText({ExchangeBuffer.begin(), ExchangeBuffer.begin() + count});
    }

    test::ScopedConfigHome configHome_;
    test::PtyMaster line_;
    std::thread instrument_;
    std::vector<std::uint8_t> heard_;
    int received_ = -1;
};

// Bytes that are still on the line after an exchange belong to the next one; drop them.
void DrainLine() {
    usleep(50'000);
    std::uint8_t drain[256];
    while (os::ReadSerialPort(ActivePort, drain, sizeof drain) > 0) {
    }
}

std::string Joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const std::string& p : pieces) all += p + " ";
    return all;
}

TEST_F(ExchangeTest, AGoodReplyIsTakenAsSoonAsItIsIn) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
    } const cases[] = {
        {"one piece", {Reply}},
        {"three pieces", {"01 10 0E", "E0 00", "02 42 D6"}},
        {"trailing bytes", {"01 10 0E E0 00 02 42 D6 77 88 99"}},
        {"another address with a good CRC", {"07 10 0E E0 00 02 42 B0"}},
    };
    for (const Case& c : cases) {
        FillRequest(Request);
        ExchangeBuffer[0] = 0xEE;  // the address byte is the exchange's to fill
        AnswerWith(13, c.pieces, 30ms);
        std::chrono::milliseconds took{};
        EXPECT_EQ(Exchange(11, 8, &took), StatusOk) << c.what;
        EXPECT_EQ(test::HexText(heard_), RequestOnWire) << c.what;
        const auto sent = test::Hex(Joined(c.pieces));
        EXPECT_EQ(Buffer(8), test::HexText({sent.begin(), sent.begin() + 8})) << c.what;
        EXPECT_GE(received_, 8) << c.what;
        EXPECT_LE(received_, static_cast<int>(sent.size())) << c.what;
        EXPECT_LT(took, 1000ms) << c.what;
        DrainLine();
    }
}

TEST_F(ExchangeTest, ACorruptReplyFailsAtOnce) {
    FillRequest(Request);
    AnswerWith(13, {"01 10 0E E0 00 03 42 D6"});
    std::chrono::milliseconds took{};
    EXPECT_EQ(Exchange(11, 8, &took), NoValidReply);
    EXPECT_LT(took, 1000ms);
    EXPECT_EQ(Buffer(8), "01 10 0E E0 00 03 42 D6");
}

TEST_F(ExchangeTest, NoReplyOrAShortExceptionReplyWaitsOutTheDeadline) {
    struct Case {
        const char* what;
        int address;
        std::vector<std::string> pieces;
        const char* addressOnWire;
    } const cases[] = {
        {"broadcast, no reply", 0, {}, "00"},
        {"5-byte exception where 8 are expected", 1, {"01 90 02 CD C1"}, "01"},
    };
    for (const Case& c : cases) {
        DeviceAddress = c.address;
        FillRequest(Request);
        AnswerWith(13, c.pieces);
        std::chrono::milliseconds took{};
        EXPECT_EQ(Exchange(11, 8, &took), NoValidReply) << c.what;
        EXPECT_EQ(test::HexText({heard_.begin(), heard_.begin() + 1}), c.addressOnWire) << c.what;
        EXPECT_GE(took, 1700ms) << c.what;
        EXPECT_LT(took, 3000ms) << c.what;
        EXPECT_EQ(received_, static_cast<int>(test::Hex(Joined(c.pieces)).size())) << c.what;
    }
}

TEST_F(ExchangeTest, AnAbortFlagAlreadySetStillSendsTheRequestButReadsNothing) {
    line_.Write(test::Hex(Reply));  // a reply that would otherwise be taken
    usleep(20'000);
    AbortFlag = 1;
    FillRequest(Request);
    std::chrono::milliseconds took{};
    EXPECT_EQ(Exchange(11, 8, &took), NoValidReply);
    EXPECT_EQ(received_, 0);
    EXPECT_LT(took, 500ms);
    EXPECT_EQ(test::HexText(line_.Read(13, 500ms)), RequestOnWire);
}

TEST_F(ExchangeTest, AbortFromAnotherThreadEndsTheWaitPromptly) {
    FillRequest(Request);
    std::thread aborter([] {
        std::this_thread::sleep_for(200ms);
        AbortFlag = 1;
    });
    std::chrono::milliseconds took{};
    EXPECT_EQ(Exchange(11, 8, &took), NoValidReply);
    aborter.join();
    EXPECT_LT(took, 1000ms);
}

TEST_F(ExchangeTest, InputWaitingBeforeTheRequestIsTheStartOfTheReply) {
    line_.Write(test::Hex(Reply));
    usleep(20'000);
    FillRequest(Request);
    EXPECT_EQ(Exchange(11, 8), StatusOk);
    EXPECT_EQ(Buffer(8), Reply);
}

TEST_F(ExchangeTest, PortFailuresGiveWriteAndReadStatus) {
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK), 0);
    const int readOnly = ::open("/dev/null", O_RDONLY);
    struct Case {
        const char* what;
        PortHandle port;
        StatusCode status;
    } const cases[] = {
        {"the port refuses the write", readOnly, StatusPortWriteFailed},
        {"the port refuses the read", pipeEnds[1], StatusPortReadFailed},
    };
    for (const Case& c : cases) {
        ActivePort = c.port;
        FillRequest(Request);
        EXPECT_EQ(Exchange(11, 8), c.status) << c.what;
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::close(readOnly);
}

TEST_F(ExchangeTest, LengthsBeyondTheBuffersAreRefusedWithoutSending) {
    struct Case {
        int request;
        int reply;
    } const cases[] = {{0, 8}, {255, 8}, {11, 1}, {11, 257}};
    for (const Case& c : cases) {
        FillRequest(Request);
        EXPECT_EQ(Exchange(c.request, c.reply), NoValidReply) << c.request << "/" << c.reply;
    }
    EXPECT_TRUE(line_.Read(1, 100ms).empty());
}

TEST_F(ExchangeTest, ALineThatGoesAwayDuringTheWaitIsAReadFailureAtOnce) {
    FillRequest(Request);
    instrument_ = std::thread([this] {
        line_.Read(13, 3000ms);
        std::this_thread::sleep_for(100ms);
        line_.HangUp();
    });
    std::chrono::milliseconds took{};
    EXPECT_EQ(Exchange(11, 8, &took), StatusPortReadFailed);
    EXPECT_LT(took, 1000ms);
}

TEST_F(ExchangeTest, ADeadlineCopiesBackWhatWasGatheredOverEarlierBytes) {
    // An earlier exchange leaves its bytes in the gather area.
    FillRequest(Request);
    AnswerWith(13, {Reply});
    ASSERT_EQ(Exchange(11, 8), StatusOk);
    FillRequest(Request);
    AnswerWith(13, {"09 09 09"});
    EXPECT_EQ(Exchange(11, 8), NoValidReply);
    EXPECT_EQ(Buffer(8), "09 09 09 E0 00 02 42 D6");
}

}  // namespace
}  // namespace ks
