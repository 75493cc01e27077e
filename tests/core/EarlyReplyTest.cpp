#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "HexBytes.h"
#include "InMemoryLine.h"
#include "line/WireTime.h"
#include "modbus/ModbusCrc.h"
#include "modbus/ModbusExchange.h"
#include "modbus/ReplyGather.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using test::InMemoryLine;

constexpr std::int32_t Baud = 9600;
// A read of the clock's two registers: 8 bytes out, 9 back.
constexpr int RequestBytes = 8;
constexpr int ReplyBytes = 9;

// A sound reply to the clock read carrying `word` (and its CRC): alike in all but its data.
std::vector<std::uint8_t> ClockReply(const char* word) {
    std::vector<std::uint8_t> frame = test::Hex(std::string("01 03 04 ") + word + " 00 00 00 00");
    AppendCrc(frame.data(), static_cast<int>(frame.size()) - 2);
    return frame;
}

std::vector<std::uint8_t> Exception() {
    std::vector<std::uint8_t> frame = test::Hex("01 83 02 00 00");
    AppendCrc(frame.data(), 3);
    return frame;
}

// A reply whole sooner after the request began to go out than the request and the reply take
// on the wire was on its way before the instrument could hear the request: an earlier
// exchange's, or an earlier run's. It is never this request's answer, however sound it looks.
TEST(EarlyReplyTest, AReplyWholeBeforeItCouldBeAnsweredIsNeverTheAnswer) {
    const auto crossed = WireTime(RequestBytes, Baud) + WireTime(ReplyBytes, Baud);  // 19.5 ms
    const auto exceptionCrossed =
        WireTime(RequestBytes, Baud) + WireTime(ExceptionReplyLength, Baud);
    const std::vector<std::uint8_t> early = ClockReply("AA AA");
    struct Case {
        const char* what;
        std::vector<InMemoryLine::Piece> pieces;  // each after the one before
        ExchangeFault fault;
        const char* data;  // of the reply taken
    } const cases[] = {
        {"an early reply alone", {{2ms, early}}, ExchangeFault::NoReply, ""},
        {"just before the soonest moment", {{crossed - 1us, early}}, ExchangeFault::NoReply, ""},
        {"at the soonest moment", {{crossed, ClockReply("BB BB")}}, ExchangeFault::None, "BB BB"},
        {"an early reply, then the request's own",
         {{2ms, early}, {crossed, ClockReply("BB BB")}},
         ExchangeFault::None,
         "BB BB"},
        {"an early reply in pieces, then the request's own",
         {{1ms, {early.begin(), early.begin() + 4}},
          {1ms, {early.begin() + 4, early.begin() + 7}},
          {1ms, {early.begin() + 7, early.end()}},
          {crossed, ClockReply("BB BB")}},
         ExchangeFault::None,
         "BB BB"},
        {"an early exception reply, then the request's own",
         {{1ms, Exception()}, {crossed, ClockReply("BB BB")}},
         ExchangeFault::None,
         "BB BB"},
        {"an exception reply in its time",
         {{exceptionCrossed, Exception()}},
         ExchangeFault::Exception,
         ""},
    };
    for (const Case& c : cases) {
        InMemoryLine line;
        Link link;
        line.Attach(link);
        ASSERT_TRUE(link.OpenPort(0, Baud));
        link.NoteLineQuieted();
        link.SetReplyDeadline(200ms);
        line.respond = [&c](std::span<const std::uint8_t>) { return c.pieces; };
        const ExchangeResult r = ReadHoldingRegisters(link, 1, 0x0EE0, 2);
        EXPECT_EQ(r.fault, c.fault) << c.what;
        if (c.fault == ExchangeFault::None) {
            const auto data = r.RegisterBytes();
            EXPECT_EQ(test::HexText({data.begin(), data.begin() + 2}), c.data) << c.what;
        }
        link.SetMonotonicClock(SteadyMonotonicClock());
    }
}

// The soonest moment is reckoned at the line's speed where the line has it; a raw TCP line runs
// at its server's, which may be faster than the one chosen, so there it is the fastest's.
TEST(EarlyReplyTest, TheSoonestMomentIsTheLinesSpeeds) {
    InMemoryLine line;
    Link link;
    line.Attach(link);
    ASSERT_TRUE(link.OpenPort(0, 2400));
    const SentFrame sent{ExchangeFault::None, line.Clock().Now(), RequestBytes};
    EXPECT_EQ(SoonestWholeReply(link, sent, ReplyBytes) - sent.writeBegan,
              WireTime(RequestBytes, 2400) + WireTime(ReplyBytes, 2400));
    link.SetMonotonicClock(SteadyMonotonicClock());
}

}  // namespace
}  // namespace ks
