#include "instrument/ClockSample.h"

#include <chrono>

#include "time/SecondAlignment.h"

namespace ks {
namespace {

constexpr double MicrosecondsPerDay = 86'400'000'000.0;

double Days(std::chrono::microseconds d) {
    return static_cast<double>(d.count()) / MicrosecondsPerDay;
}

}  // namespace

ExchangeResult SampleClock(Link& link, int address, ClockSample& sample) {
    const TDateTime sent = Now();
    DeviceTimeBytes word{};
    int code = 0;
    ExchangeResult read = ReadClockAndCode(link, address, word, code);
    if (!read.Ok()) return read;
    const TDateTime received = Now();
    sample.word = DeviceTimeWordFromBytes(word.data());
    UnpackDeviceTime(word.data(), sample.value);
    sample.code = code;
    sample.earliest = sent + Days(WireTime(ClockReadRequestBytes, link.BaudRate()));
    sample.latest = received - Days(WireTime(ClockReadReplyBytes, link.BaudRate()));
    if (sample.latest < sample.earliest) sample.latest = sample.earliest;
    return read;
}

}  // namespace ks
