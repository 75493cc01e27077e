#include "instrument/ClockSample.h"

#include <chrono>
#include <cstdint>

#include "commands/CommandFrame.h"
#include "time/SecondAlignment.h"

namespace ks {
namespace {

constexpr int ReplyDataStart = 3;
constexpr double MicrosecondsPerDay = 86'400'000'000.0;

double Days(std::chrono::microseconds d) {
    return static_cast<double>(d.count()) / MicrosecondsPerDay;
}

}  // namespace

bool SampleClock(Link& link, const LineChoice& line, ClockSample& sample) {
    const TDateTime sent = Now();
    if (RunCommandExchange(link, line, {0x03, 0x0E, 0xE0, 0x00, 0x03}, ClockReadReplyBytes) !=
        StatusOk) {
        return false;
    }
    const TDateTime received = Now();
    const std::uint8_t* data = &link.ExchangeBuffer[ReplyDataStart];
    sample.word = DeviceTimeWordFromBytes(data);
    UnpackDeviceTime(data, sample.value);
    sample.code = data[5];
    sample.earliest = sent + Days(WireTime(ClockReadRequestBytes, link.BaudRate));
    sample.latest = received - Days(WireTime(ClockReadReplyBytes, link.BaudRate));
    if (sample.latest < sample.earliest) sample.latest = sample.earliest;
    return true;
}

}  // namespace ks
