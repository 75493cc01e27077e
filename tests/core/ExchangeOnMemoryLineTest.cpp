#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "InMemoryLine.h"
#include "Pty.h"
#include "line/WireTime.h"
#include "modbus/ModbusCrc.h"
#include "modbus/ModbusExchange.h"
#include "modbus/ReplyGather.h"
#include "text/FailureDetail.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using test::InMemoryLine;

const char* const Request = "01 10 0E E0 00 02 04 AD F7 F4 54";
const char* const RequestOnWire = "01 10 0E E0 00 02 04 AD F7 F4 54 67 E6";
const char* const Reply = "01 10 0E E0 00 02 42 D6";

// A sound reply from the same address to the same function, about other registers: taken for
// this request's, it would be wrong data passing every check.
std::vector<std::uint8_t> OtherSoundReply() {
    std::vector<std::uint8_t> frame = test::Hex("01 10 0E E2 00 02 00 00");
    AppendCrc(frame.data(), 6);
    return frame;
}

// Fast enough that a request and its reply cross the line within the 5 ms the far end takes.
constexpr std::int32_t Baud = 115200;

// The exchange on a line whose far end and clock the test scripts: deadlines cost no real time.
class ExchangeOnMemoryLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        line_.Attach(link_);
        ASSERT_TRUE(link_.OpenPort(0, Baud));
        // The cases here are of a line in use; a line just opened waits longer first.
        link_.NoteLineQuieted();
    }

    // The far end answers every request with these pieces, each `gap` after the one before.
    void AnswerWith(std::vector<std::string> pieces, std::chrono::microseconds gap = 5ms) {
        line_.respond = [pieces, gap](std::span<const std::uint8_t>) {
            std::vector<InMemoryLine::Piece> reply;
            for (const std::string& p : pieces) reply.push_back({gap, test::Hex(p)});
            return reply;
        };
    }

    // The clock write of Request, or a request of `n` bytes before its CRC, and a reply of `e`.
    StatusCode Exchange(int n = 11, int e = 8) {
        const auto bytes = test::Hex(Request);
        ModbusRequest request{
            ModbusFunction::WriteMultipleRegisters, {bytes.begin() + 2, bytes.end()}, e};
        request.data.resize(static_cast<std::size_t>(n - 2), 0);
        started_ = line_.Clock().Now();
        result_ = ks::Exchange(link_, 1, request);
        received_ = result_.Received();
        return result_.status;
    }
    std::chrono::milliseconds Took() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(line_.Clock().Now() -
                                                                     started_);
    }
    std::string Buffer(std::size_t count) const {
        return test::HexText({result_.reply.begin(), result_.reply.begin() + count});
    }

    InMemoryLine line_;
    Link link_;
    MonotonicClock::time_point started_;
    ExchangeResult result_;
    int received_ = -1;
};

TEST_F(ExchangeOnMemoryLineTest, AGoodReplyIsTakenAsSoonAsItIsIn) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        int received;
    } const cases[] = {
        {"one piece", {Reply}, 8},
        {"three pieces", {"01 10 0E", "E0 00", "02 42 D6"}, 8},
        {"trailing bytes", {"01 10 0E E0 00 02 42 D6 77 88 99"}, 11},
    };
    for (const Case& c : cases) {
        AnswerWith(c.pieces);
        EXPECT_EQ(Exchange(), StatusOk) << c.what;
        EXPECT_EQ(test::HexText(line_.Sent().back()), RequestOnWire) << c.what;
        const auto all = test::Hex([&] {
            std::string joined;
            for (const auto& p : c.pieces) joined += p + " ";
            return joined;
        }());
        EXPECT_EQ(Buffer(8), test::HexText({all.begin(), all.begin() + 8})) << c.what;
        EXPECT_EQ(received_, c.received) << c.what;
        // Taken when its last piece is in, not at the deadline.
        EXPECT_EQ(Took(), std::chrono::milliseconds(5 * c.pieces.size())) << c.what;
    }
}

TEST_F(ExchangeOnMemoryLineTest, FailuresAndTheirDetail) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        StatusCode status;
        ExchangeFault fault;
        std::chrono::milliseconds took;
    } const cases[] = {
        {"no reply", {}, NoValidReply, ExchangeFault::NoReply, 1728ms},
        // A master knows an exception reply by its function byte: it waits for nothing more.
        {"a 5-byte exception where 8 are expected",
         {"01 90 02 CD C1"},
         NoValidReply,
         ExchangeFault::Exception,
         5ms},
        {"an exception in two pieces",
         {"01 90", "02 CD C1"},
         NoValidReply,
         ExchangeFault::Exception,
         10ms},
        // On a shared line the reply can be another instrument's or another master's.
        {"another address with a good CRC",
         {"07 10 0E E0 00 02 42 B0"},
         NoValidReply,
         ExchangeFault::OtherAddress,
         5ms},
        {"another function with a good CRC",
         {"01 06 0E E0 00 02 0B 15"},
         NoValidReply,
         ExchangeFault::OtherFunction,
         5ms},
        {"a corrupt reply fails at once",
         {"01 10 0E E0 00 03 42 D6"},
         NoValidReply,
         ExchangeFault::BadCrc,
         5ms},
    };
    for (const Case& c : cases) {
        AnswerWith(c.pieces);
        const int waitsBefore = line_.Waits();
        EXPECT_EQ(Exchange(), c.status) << c.what;
        EXPECT_EQ(result_.fault, c.fault) << c.what;
        EXPECT_EQ(Took(), c.took) << c.what;
        // One wake-up per wait for bytes: the deadline is not polled on a timer.
        EXPECT_LE(line_.Waits() - waitsBefore, 2) << c.what;
    }
}

// A whole, sound reply to the function asked that answers another request: an instrument that
// echoes another register or count may not have done the write at all.
TEST_F(ExchangeOnMemoryLineTest, ASoundReplyToAnotherRequestIsNeverTakenAsDone) {
    const auto withCrc = [](std::string hex) {
        std::vector<std::uint8_t> frame = test::Hex(hex + " 00 00");
        AppendCrc(frame.data(), static_cast<int>(frame.size()) - 2);
        return test::HexText(frame);
    };
    struct Case {
        const char* what;
        ModbusRequest request;
        std::string reply;
        ExchangeFault fault;
        const char* detail;
    } const cases[] = {
        {"a write echoing the next register",
         WriteRegistersRequest(0x0EE0, std::vector<std::uint16_t>{0xADF7, 0xF454}),
         withCrc("01 10 0E E1 00 02"), ExchangeFault::OtherRegister,
         "the instrument answered a write to 0x0EE0 with 0x0EE1; the write is not known to have "
         "been done"},
        {"a write echoing another quantity",
         WriteRegistersRequest(0x0EE0, std::vector<std::uint16_t>{0xADF7, 0xF454}),
         withCrc("01 10 0E E0 00 01"), ExchangeFault::OtherCount,
         "the instrument answered a write of 2 registers to 0x0EE0 with a count of 1; the write "
         "is not known to have been done"},
        {"a coil write echoing another first coil",
         WriteCoilsRequest(0x0960, 16, std::vector<std::uint8_t>{0xFF, 0xFF}),
         withCrc("01 0F 09 61 00 10"), ExchangeFault::OtherRegister,
         "the instrument answered a write to 0x0960 with 0x0961"},
        {"a read whose byte count is not its registers'", ReadRegistersRequest(0x0EE0, 3),
         withCrc("01 03 08 AD F7 F4 54 00 00"), ExchangeFault::OtherCount,
         "the instrument answered a read of 3 registers from 0x0EE0 with a byte count of 8, not "
         "6"},
        {"a sound read", ReadRegistersRequest(0x0EE0, 3), withCrc("01 03 06 AD F7 F4 54 00 00"),
         ExchangeFault::None, ""},
        {"a sound write", WriteRegistersRequest(0x0EE0, std::vector<std::uint16_t>{0xADF7, 0xF454}),
         Reply, ExchangeFault::None, ""},
    };
    for (const Case& c : cases) {
        AnswerWith({c.reply});
        const ExchangeResult r = ks::Exchange(link_, 1, c.request);
        EXPECT_EQ(r.fault, c.fault) << c.what;
        EXPECT_EQ(r.Ok(), c.fault == ExchangeFault::None) << c.what;
        const std::string detail = ExchangeFailureDetail(r, {0, 1, 9600, {}, {}});
        EXPECT_NE(detail.find(c.detail), std::string::npos) << c.what << ": " << detail;
        EXPECT_EQ(detail.empty(), c.fault == ExchangeFault::None) << c.what << ": " << detail;
    }
}

TEST_F(ExchangeOnMemoryLineTest, TheLinksReplyDeadlineBoundsTheWait) {
    // What the window's commands wait, unless a command asks for less.
    EXPECT_EQ(link_.ReplyDeadline(), ReplyDeadlineDuration);
    struct Case {
        const char* what;
        std::chrono::milliseconds deadline;
        std::chrono::milliseconds replyAfter;
        StatusCode status;
        std::chrono::milliseconds took;
    } const cases[] = {
        {"a short deadline met", 120ms, 100ms, StatusOk, 100ms},
        {"the full deadline", ReplyDeadlineDuration, 1700ms, StatusOk, 1700ms},
        // Last: its reply is still due when the case ends.
        {"a short deadline missed", 120ms, 150ms, NoValidReply, 120ms},
    };
    for (const Case& c : cases) {
        AnswerWith({Reply}, c.replyAfter);
        link_.SetReplyDeadline(c.deadline);
        EXPECT_EQ(Exchange(), c.status) << c.what;
        EXPECT_EQ(Took(), c.took) << c.what;
    }
}

TEST_F(ExchangeOnMemoryLineTest, ANoReplyExchangeWakesOnce) {
    const int waitsBefore = line_.Waits();
    EXPECT_EQ(Exchange(), NoValidReply);
    EXPECT_EQ(line_.Waits() - waitsBefore, 1);
}

TEST_F(ExchangeOnMemoryLineTest, AnAbortAlreadyRaisedStillSendsTheRequestButReadsNothing) {
    AnswerWith({Reply}, 0ms);
    link_.Abort();
    EXPECT_EQ(Exchange(), NoValidReply);
    EXPECT_EQ(received_, 0);
    EXPECT_EQ(result_.fault, ExchangeFault::Aborted);
    EXPECT_EQ(test::HexText(line_.Sent().back()), RequestOnWire);
}

TEST_F(ExchangeOnMemoryLineTest, TheLineRefusingAWriteOrAReadGivesItsStatus) {
    line_.refuseWrites = true;
    EXPECT_EQ(Exchange(), StatusPortWriteFailed);
    EXPECT_EQ(result_.fault, ExchangeFault::WriteFailed);
    line_.refuseWrites = false;
    line_.hungUp = true;
    EXPECT_EQ(Exchange(), StatusPortReadFailed);
    EXPECT_EQ(result_.fault, ExchangeFault::LineHungUp);
}

TEST_F(ExchangeOnMemoryLineTest, LengthsBeyondTheBuffersAreRefusedWithoutSending) {
    struct Case {
        int request;
        int reply;
    } const cases[] = {{255, 8}, {11, 1}, {11, 257}};
    for (const Case& c : cases) {
        EXPECT_EQ(Exchange(c.request, c.reply), NoValidReply) << c.request << "/" << c.reply;
    }
    EXPECT_TRUE(line_.Sent().empty());
}

TEST_F(ExchangeOnMemoryLineTest, AShortReplyHoldsOnlyItsOwnBytesNotAnEarlierReplys) {
    AnswerWith({Reply});
    ASSERT_EQ(Exchange(), StatusOk);
    AnswerWith({"09 09 09"});
    EXPECT_EQ(Exchange(), NoValidReply);
    EXPECT_EQ(test::HexText(result_.reply), "09 09 09");
}

}  // namespace
}  // namespace ks

namespace ks {
namespace {

TEST(InterFrameGap, IsThreeAndAHalfCharactersAndNeverUnderOnePointSevenFiveMs) {
    struct Case {
        std::int32_t baud;
        long long microseconds;
    } const cases[] = {{2400, 16042}, {9600, 4011}, {19200, 2005}, {38400, 1750}, {115200, 1750}};
    for (const Case& c : cases) {
        EXPECT_NEAR(static_cast<double>(InterFrameGap(c.baud).count()),
                    static_cast<double>(c.microseconds), 1.0)
            << c.baud;
    }
}

// A run that gave up on its reply leaves it on its way; the next run's first request waits for
// as long as such a reply could still take, so that it never reads it as its own answer.
TEST(QuietLineTest, ALineJustOpenedStaysQuietBeforeItsFirstRequest) {
    const ModbusRequest request{ModbusFunction::WriteMultipleRegisters,
                                test::Hex("0E E0 00 02 04 AD F7 F4 54"), 8};
    struct Case {
        std::int32_t baud;
        std::chrono::microseconds quiet;  // the longest reply asked for and the turnaround
        std::optional<std::chrono::milliseconds> earlierReply;  // due after the opening
    } const cases[] = {
        {2400, 100ms, std::nullopt},  // 96 ms on the wire and 20 ms of turnaround, capped
        {4800, 68125us, std::nullopt},
        {9600, 44063us, std::nullopt},
        {115200, 22006us, std::nullopt},
        {2400, 100ms, 60ms},  // the earlier run's reply, still coming in
        {9600, 44063us, 30ms},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(static_cast<double>(FreshLineQuiet(c.baud).count()),
                    static_cast<double>(c.quiet.count()), 1.0)
            << c.baud;
        InMemoryLine line;
        Link link;
        line.Attach(link);
        ASSERT_TRUE(link.OpenPort(0, c.baud));
        const auto opened = line.Clock().Now();
        if (c.earlierReply) line.Arrive(*c.earlierReply, OtherSoundReply());
        line.respond = [baud = c.baud](std::span<const std::uint8_t> asked) {
            const auto crossed = WireTime(static_cast<int>(asked.size()) + 8, baud);
            return std::vector<InMemoryLine::Piece>{{crossed + 5ms, test::Hex(Reply)}};
        };
        const ExchangeResult first = ks::Exchange(link, 1, request);
        EXPECT_EQ(test::HexText(first.reply), Reply) << c.baud;
        ASSERT_EQ(line.SentAt().size(), 1u);
        const auto silentFrom = opened + c.earlierReply.value_or(0ms);
        EXPECT_GE(line.SentAt()[0] - silentFrom, c.quiet) << c.baud;
        EXPECT_LE(line.SentAt()[0] - silentFrom, c.quiet + 1ms) << c.baud;
        // Once quiet, the line is in use: the next request goes at once.
        const auto before = line.Clock().Now();
        EXPECT_TRUE(ks::Exchange(link, 1, request).Ok()) << c.baud;
        EXPECT_EQ(line.SentAt()[1], before) << c.baud;
        link.SetMonotonicClock(SteadyMonotonicClock());
    }
}

TEST(QuietLineTest, BytesLeftOnTheLineAreNeverTakenAsTheReply) {
    const ModbusRequest request{ModbusFunction::WriteMultipleRegisters,
                                test::Hex("0E E0 00 02 04 AD F7 F4 54"), 8};
    struct Case {
        const char* what;
        std::function<void(InMemoryLine&, Link&)> before;  // leaves bytes on the line
    } const cases[] = {
        {"a late reply of the exchange before",
         [&request](InMemoryLine& line, Link& link) {
             line.respond = [](std::span<const std::uint8_t>) {
                 return std::vector<InMemoryLine::Piece>{{30ms, OtherSoundReply()}};
             };
             link.SetReplyDeadline(20ms);
             EXPECT_EQ(ks::Exchange(link, 1, request).fault, ExchangeFault::NoReply);
             line.Clock().Advance(15ms);  // the late reply is in by now
             link.SetReplyDeadline(ReplyDeadlineDuration);
         }},
        {"a sound frame waiting from an earlier run",
         [](InMemoryLine& line, Link&) { line.Arrive(0ms, OtherSoundReply()); }},
        {"stray bytes that keep coming for a while",
         [](InMemoryLine& line, Link&) {
             for (int k = 0; k < 8; ++k) {
                 line.Arrive(std::chrono::milliseconds(k), test::Hex(k % 2 ? "01" : "10"));
             }
         }},
    };
    for (const Case& c : cases) {
        InMemoryLine line;
        Link link;
        line.Attach(link);
        ASSERT_TRUE(link.OpenPort(0, 9600));
        c.before(line, link);
        // Both frames cross the line at 9600 bit/s in 24 ms.
        line.respond = [](std::span<const std::uint8_t>) {
            return std::vector<InMemoryLine::Piece>{{25ms, test::Hex(Reply)}};
        };
        const ExchangeResult result = ks::Exchange(link, 1, request);
        EXPECT_EQ(result.status, StatusOk) << c.what;
        EXPECT_EQ(test::HexText(result.reply), Reply) << c.what;
        link.SetMonotonicClock(SteadyMonotonicClock());
    }
}

TEST_F(ExchangeOnMemoryLineTest, TheRequestWaitsForTheInterFrameGapAfterTheLastStrayByte) {
    for (int k = 0; k < 8; ++k) line_.Arrive(std::chrono::milliseconds(k), test::Hex("FF"));
    const auto start = line_.Clock().Now();
    AnswerWith({Reply});
    ASSERT_EQ(Exchange(), StatusOk);
    ASSERT_EQ(line_.SentAt().size(), 1u);
    EXPECT_GE(line_.SentAt()[0] - start, 7ms + InterFrameGap(Baud));
    EXPECT_LE(line_.SentAt()[0] - start, 7ms + InterFrameGap(Baud) + 1ms);
}

TEST_F(ExchangeOnMemoryLineTest, NothingPendingSendsAtOnceWithoutAWait) {
    AnswerWith({Reply});
    const int waitsBefore = line_.Waits();
    const auto start = line_.Clock().Now();
    ASSERT_EQ(Exchange(), StatusOk);
    EXPECT_EQ(line_.SentAt().back(), start);
    EXPECT_EQ(line_.Waits() - waitsBefore, 1);  // the reply's own
}

TEST_F(ExchangeOnMemoryLineTest, ALineThatNeverFallsQuietIsNotWrittenInto) {
    for (int k = 0; k < 3000; ++k) line_.Arrive(std::chrono::milliseconds(k), test::Hex("00"));
    const int waitsBefore = line_.Waits();
    EXPECT_EQ(Exchange(), NoValidReply);
    EXPECT_EQ(result_.fault, ExchangeFault::LineBusy);
    EXPECT_TRUE(line_.Sent().empty());
    // Given up once a quiet could no longer come within the deadline, never after it.
    EXPECT_GE(Took(), ReplyDeadlineDuration -
                          std::chrono::ceil<std::chrono::milliseconds>(InterFrameGap(Baud)));
    EXPECT_LE(Took(), ReplyDeadlineDuration);
    // A wake-up per byte at most: the wait blocks on the line, it never spins.
    EXPECT_LE(line_.Waits() - waitsBefore, 1730);
}

TEST_F(ExchangeOnMemoryLineTest, AWriteIntoALineWhoseDeviceHasGoneSaysTheLineHungUp) {
    line_.writesGone = true;
    EXPECT_EQ(Exchange(), StatusPortWriteFailed);
    EXPECT_EQ(result_.fault, ExchangeFault::LineHungUp);
    EXPECT_TRUE(link_.LineHungUp());
    EXPECT_EQ(ks::Broadcast(link_, {ModbusFunction::WriteMultipleRegisters,
                                    test::Hex("0E E0 00 02 04 AD F7 F4 54"), 0})
                  .fault,
              ExchangeFault::LineHungUp);
    line_.writesGone = false;
    link_.ClosePorts();
    ASSERT_TRUE(link_.OpenPort(0, Baud));
    EXPECT_FALSE(link_.LineHungUp()) << "a new opening is a new line";
}

}  // namespace
}  // namespace ks
