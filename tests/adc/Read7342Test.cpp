#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChannelPoll.h"
#include "ConfigHome.h"
#include "ModbusExchange.h"
#include "Pty.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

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

// Plays the instrument on the master side of a pseudo-terminal, from inside the read's own turns:
// takes the request at the first turn, then hands the reply over piece by piece, each piece only
// once the read has taken the one before.
class ScriptedLine : public MessagePump {
  public:
    ScriptedLine(const test::PtyMaster& pty, std::vector<Bytes> pieces)
        : pty_(pty), pieces_(std::move(pieces)) {}

    void ProcessMessages() override {
        ++turns;
        if (turns == 1) {
            request = pty_.Read(8, 1000ms);
            if (abortAtFirstTurn) AbortFlag = 1;
        }
        if (next_ < pieces_.size() && PreviousPieceTaken()) SendNext();
    }

    Bytes request;
    int turns = 0;
    bool abortAtFirstTurn = false;

  private:
    bool PreviousPieceTaken() const {
        return next_ == 0 || GatherBuffer[sent_ - 1] == pieces_[next_ - 1].back();
    }
    void SendNext() {
        const Bytes& piece = pieces_[next_++];
        sent_ += piece.size();
        // The gathered copy of the piece's last byte shows when the read has taken it.
        GatherBuffer[sent_ - 1] = static_cast<std::uint8_t>(~piece.back());
        pty_.Write(piece);
    }

    const test::PtyMaster& pty_;
    std::vector<Bytes> pieces_;
    std::size_t next_ = 0;
    std::size_t sent_ = 0;
};

struct NoMessages : MessagePump {
    void ProcessMessages() override {}
};

class Read7342Test : public ::testing::Test {
  protected:
    static constexpr int Com = 7;

    void SetUp() override {
        pty_ = std::make_unique<test::PtyMaster>();
        pty_->LinkAs(Com);
        const os::PortOpenResult opened = os::OpenSerialPort(Com, 115200);
        ASSERT_EQ(opened.status, StatusOk);
        ActivePort = opened.handle;
        DeviceAddress = 1;
        AbortFlag = 0;
    }

    void TearDown() override {
        os::CloseSerialPort(ActivePort);
        ActivePort = os::InvalidPort;
        pty_.reset();
    }

    test::ScopedConfigHome configHome_;
    std::unique_ptr<test::PtyMaster> pty_;
};

TEST_F(Read7342Test, TakesExactly21BytesAndLeavesTheBlockAtTheStart) {
    const Bytes reply = Reply();
    Bytes badCrc = reply;
    badCrc[20] ^= 0x01;
    const Bytes first20(reply.begin(), reply.begin() + 20);
    const Bytes tail5 = {reply[20], 0x00, 0x00, 0x00, 0x00};
    struct Case {
        const char* what;
        std::vector<Bytes> pieces;
        StatusCode expected;
    } const cases[] = {
        {"whole reply", {reply}, StatusOk},
        {"in three pieces",
         {{reply.begin(), reply.begin() + 5},
          {reply.begin() + 5, reply.begin() + 15},
          {reply.begin() + 15, reply.end()}},
         StatusOk},
        // Only the length and the CRC count.
        {"another slave's address", {Reply(0x09)}, StatusOk},
        {"bad CRC", {badCrc}, NoValidReply},
        {"one read past 21 bytes", {first20, tail5}, NoValidReply},
    };
    const std::string expectedRequest = test::HexText(WithCrc(test::Hex("01 03 7F 18 00 08")));
    for (const Case& c : cases) {
        ExchangeBuffer.fill(0xEE);
        ScriptedLine line(*pty_, c.pieces);
        const auto started = Clock::now();
        EXPECT_EQ(Read7342(3, line), c.expected) << c.what;
        // Each of these ends on its bytes, not on the deadline.
        EXPECT_LT(Clock::now() - started, 1000ms) << c.what;
        EXPECT_EQ(test::HexText(line.request), expectedRequest) << c.what;
        // The block is copied from where it stands in the frame, whatever the verdict.
        EXPECT_EQ(test::HexText({ExchangeBuffer.begin(), ExchangeBuffer.begin() + 16}),
                  test::HexText(Block))
            << c.what;
    }
}

TEST_F(Read7342Test, RequestsForEveryChannelAndAddress) {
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
        DeviceAddress = c.address;
        ScriptedLine line(*pty_, {WithCrc({static_cast<std::uint8_t>(c.address & 0xFF), 0x03, 0x10,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
        EXPECT_EQ(Read7342(c.channel, line), StatusOk) << c.request;
        EXPECT_EQ(test::HexText(line.request), test::HexText(WithCrc(test::Hex(c.request))));
    }
}

TEST_F(Read7342Test, AShortExceptionReplyWaitsOutTheDeadline) {
    ScriptedLine line(*pty_, {WithCrc({0x01, 0x83, 0x02})});
    const auto started = Clock::now();
    EXPECT_EQ(Read7342(0, line), NoValidReply);
    const auto took = Clock::now() - started;
    EXPECT_GE(took, 1700ms);
    EXPECT_LT(took, 3000ms);
    // The user interface was served all along, but the loop slept between its turns.
    EXPECT_GT(line.turns, 20);
    EXPECT_LT(line.turns, 1728);
}

TEST_F(Read7342Test, AbortEndsTheReadAtTheNextTurn) {
    ScriptedLine line(*pty_, {Reply()});
    line.abortAtFirstTurn = true;
    EXPECT_EQ(Read7342(0, line), NoValidReply);
    EXPECT_EQ(line.turns, 1);
    EXPECT_EQ(line.request.size(), 8u);  // the request still went out
}

TEST_F(Read7342Test, PortFailures) {
    const int writeOnly = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    struct Case {
        const char* what;
        PortHandle port;
        StatusCode expected;
    } const cases[] = {
        {"the request cannot be written", os::InvalidPort, StatusPortWriteFailed},
        {"the reply cannot be read", writeOnly, StatusPortReadFailed},
    };
    const PortHandle open = ActivePort;
    for (const Case& c : cases) {
        ActivePort = c.port;
        NoMessages pump;
        EXPECT_EQ(Read7342(0, pump), c.expected) << c.what;
    }
    ActivePort = open;
    ::close(writeOnly);
}

}  // namespace
}  // namespace ks
