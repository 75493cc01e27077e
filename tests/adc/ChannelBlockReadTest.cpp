#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InMemoryLine.h"
#include "Pty.h"
#include "commands/ChannelPoll.h"
#include "modbus/ModbusCrc.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::InMemoryLine;

Bytes WithCrc(Bytes frame) {
    const auto n = static_cast<int>(frame.size());
    frame.resize(frame.size() + 2);
    AppendCrc(frame.data(), n);
    return frame;
}

const Bytes Block = test::Hex("00 A5 3F 80 00 00 C0 49 0F DB 3D CC CC CD 7B 00");

Bytes Reply(std::uint8_t address = 0x01) {
    Bytes frame = {address, 0x03, 0x10};
    frame.insert(frame.end(), Block.begin(), Block.end());
    return WithCrc(frame);
}

// Counts the read's turns, and may raise the abort at the first.
class CountingPump : public MessagePump {
  public:
    explicit CountingPump(Link& link) : link_(link) {}
    void ProcessMessages() override {
        if (++turns == 1 && abortAtFirstTurn) link_.Abort();
    }
    int turns = 0;
    bool abortAtFirstTurn = false;

  private:
    Link& link_;
};

constexpr std::chrono::milliseconds PieceGap{3};

// The channel read on a line whose far end and clock the test scripts.
class ChannelBlockReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        line_.Attach(link_);
        ASSERT_TRUE(link_.OpenPort(6, 115200));
        // The reads here time a line in use, not a line just opened that waits first.
        link_.NoteLineQuieted();
    }

    // The far end answers with these pieces, PieceGap apart: at 115200 bit/s the request and a
    // whole block cross the line in 2.8 ms, so the first piece could be a whole reply.
    void AnswerWith(std::vector<Bytes> pieces) {
        line_.respond = [pieces](std::span<const std::uint8_t>) {
            std::vector<InMemoryLine::Piece> reply;
            for (const Bytes& p : pieces) reply.push_back({PieceGap, p});
            return reply;
        };
    }
    std::chrono::milliseconds Since(MonotonicClock::time_point start) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(line_.Clock().Now() - start);
    }

    InMemoryLine line_;
    Link link_;
    CountingPump pump_{link_};
};

TEST_F(ChannelBlockReadTest, TakesExactly21BytesAndLeavesTheBlockAtTheStart) {
    const Bytes reply = Reply();
    Bytes badCrc = reply;
    badCrc[20] ^= 0x01;
    const Bytes first20(reply.begin(), reply.begin() + 20);
    const Bytes tail5 = {reply[20], 0x00, 0x00, 0x00, 0x00};
    struct Case {
        const char* what;
        std::vector<Bytes> pieces;
        StatusCode expected;
        ExchangeFault fault;
    } const cases[] = {
        {"whole reply", {reply}, StatusOk, ExchangeFault::None},
        {"in three pieces",
         {{reply.begin(), reply.begin() + 5},
          {reply.begin() + 5, reply.begin() + 15},
          {reply.begin() + 15, reply.end()}},
         StatusOk,
         ExchangeFault::None},
        // On a shared line another instrument's block is no answer of this one's.
        {"another slave's address", {Reply(0x09)}, NoValidReply, ExchangeFault::OtherAddress},
        {"bad CRC", {badCrc}, NoValidReply, ExchangeFault::BadCrc},
        {"one read past 21 bytes", {first20, tail5}, NoValidReply, ExchangeFault::LongReply},
    };
    const std::string expectedRequest = test::HexText(WithCrc(test::Hex("01 03 7F 18 00 08")));
    for (const Case& c : cases) {
        AnswerWith(c.pieces);
        const auto started = line_.Clock().Now();
        const ExchangeResult read = ReadChannelBlock(link_, 1, 3, pump_);
        EXPECT_EQ(read.status, c.expected) << c.what;
        EXPECT_EQ(read.fault, c.fault) << c.what;
        // Each of these ends on its bytes, not on the deadline.
        EXPECT_EQ(Since(started), PieceGap * c.pieces.size()) << c.what;
        EXPECT_EQ(test::HexText(line_.Sent().back()), expectedRequest) << c.what;
        if (read.Ok()) {
            const auto block = read.RegisterBytes();
            EXPECT_EQ(test::HexText({block.begin(), block.end()}), test::HexText(Block)) << c.what;
        }
    }
}

TEST_F(ChannelBlockReadTest, RequestsForEveryChannelAndAddress) {
    struct Case {
        int address;
        std::uint8_t channel;
        const char* request;
    } const cases[] = {
        {1, 0, "01 03 7F 00 00 08"},
        {1, 15, "01 03 7F 78 00 08"},
        {254, 7, "FE 03 7F 38 00 08"},
        // Only the low byte of the address goes out.
        {0x1FF, 1, "FF 03 7F 08 00 08"},
    };
    for (const Case& c : cases) {
        AnswerWith({WithCrc({static_cast<std::uint8_t>(c.address & 0xFF), 0x03, 0x10, 0, 0, 0, 0, 0,
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
        EXPECT_EQ(ReadChannelBlock(link_, c.address, c.channel, pump_).status, StatusOk)
            << c.request;
        EXPECT_EQ(test::HexText(line_.Sent().back()), test::HexText(WithCrc(test::Hex(c.request))));
    }
}

TEST_F(ChannelBlockReadTest, AnExceptionReplyEndsTheReadAtOnce) {
    AnswerWith({WithCrc({0x01, 0x83, 0x02})});
    const auto started = line_.Clock().Now();
    const ExchangeResult read = ReadChannelBlock(link_, 1, 0, pump_);
    EXPECT_EQ(read.status, NoValidReply);
    EXPECT_EQ(read.ExceptionCode(), 2);
    EXPECT_EQ(Since(started), PieceGap);
    // The user interface is served at every turn, and the turns are the bytes', not a timer's.
    EXPECT_EQ(line_.Waits(), 1);
    EXPECT_EQ(pump_.turns, 2);  // before the bytes, and on them
}

TEST_F(ChannelBlockReadTest, AbortEndsTheReadAtTheNextTurn) {
    AnswerWith({Reply()});
    pump_.abortAtFirstTurn = true;
    EXPECT_EQ(ReadChannelBlock(link_, 1, 0, pump_).status, NoValidReply);
    EXPECT_EQ(pump_.turns, 1);
    EXPECT_EQ(line_.Sent().back().size(), 8u);  // the request still went out
}

TEST_F(ChannelBlockReadTest, LineFailures) {
    line_.refuseWrites = true;
    EXPECT_EQ(ReadChannelBlock(link_, 1, 0, pump_).status, StatusPortWriteFailed);
    line_.refuseWrites = false;
    line_.hungUp = true;
    const ExchangeResult read = ReadChannelBlock(link_, 1, 0, pump_);
    EXPECT_EQ(read.status, StatusPortReadFailed);
    EXPECT_EQ(read.fault, ExchangeFault::LineHungUp);
}

}  // namespace
}  // namespace ks
