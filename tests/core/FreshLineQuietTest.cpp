#include <gtest/gtest.h>

#include <vector>

#include "HexBytes.h"
#include "InMemoryLine.h"
#include "modbus/ModbusCrc.h"
#include "modbus/ModbusExchange.h"
#include "modbus/ReplyGather.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using test::InMemoryLine;

// A clock that moves on a microsecond at every reading, as a real one does between two.
class TickingClock final : public MonotonicClock {
  public:
    explicit TickingClock(const test::ManualClock& base) : base_(base) {}
    time_point Now() const override { return base_.Now() + std::chrono::microseconds(++ticks_); }

  private:
    const test::ManualClock& base_;
    mutable long ticks_ = 0;
};

// With a reply deadline shorter than a fresh line's quiet, the quiet still ends within its own
// span: a clock read twice once made it end a tick past it, and the request was never sent
// ("other bytes kept arriving") on a line where nothing came at all.
TEST(FreshLineQuietTest, ADeadlineShorterThanTheQuietStillSendsTheRequest) {
    InMemoryLine line;
    Link link;
    line.Attach(link);
    const TickingClock ticking(line.Clock());
    link.SetMonotonicClock(ticking);
    ASSERT_TRUE(link.OpenPort(0, 115200));
    link.SetReplyDeadline(20ms);
    ASSERT_LT(link.ReplyDeadline(), FreshLineQuiet(115200));
    std::vector<std::uint8_t> reply = test::Hex("01 03 04 AA AA 00 00 00 00");
    AppendCrc(reply.data(), 7);
    line.respond = [&reply](std::span<const std::uint8_t>) {
        return std::vector<InMemoryLine::Piece>{{5ms, reply}};
    };
    const auto opened = line.Clock().Now();
    const ExchangeResult r = ReadHoldingRegisters(link, 1, 0x0EE0, 2);
    EXPECT_EQ(r.fault, ExchangeFault::None);
    ASSERT_EQ(line.SentAt().size(), 1u);
    EXPECT_GE(line.SentAt()[0] - opened, FreshLineQuiet(115200) - 1ms);
    link.SetMonotonicClock(SteadyMonotonicClock());
}

}  // namespace
}  // namespace ks
