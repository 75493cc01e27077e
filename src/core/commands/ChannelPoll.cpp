#include "commands/ChannelPoll.h"

#include <algorithm>
#include <thread>

#include "instrument/DeviceReal.h"
#include "modbus/ModbusExchange.h"

namespace ks {

namespace {

constexpr std::uint8_t NotReadyFlag = 0x01;

// A pass that failed at once (a port that refuses every write or read) must not turn the poll
// into a busy loop.
constexpr std::chrono::milliseconds FailedPassPause{5};

// The statistic a choice's item shows: an item the choice does not know shows the readings.
int ShownStatistic(int selected) {
    return selected == StatisticMean || selected == StatisticNoise ? selected : StatisticCurrent;
}

double ShownValue(const ValueRing& ring, int statistic, int count) {
    if (statistic == StatisticMean) {
        double sum = 0;
        for (int i = 0; i < count; ++i) sum += ring[i];
        return sum / count;
    }
    if (statistic == StatisticNoise) {
        const auto [low, high] = std::minmax_element(ring.begin(), ring.begin() + count);
        return *high - *low;
    }
    return ring[0];
}

CellColour ColourOf(int statistic) {
    if (statistic == StatisticMean) return CellColour::Red;
    if (statistic == StatisticNoise) return CellColour::Aqua;
    return CellColour::Window;
}

// Clamps the buffer-size field the way its own checks would, then lets BufLen grow by one per
// read toward it, or drop to it at once.
void AdvanceBufLen(std::int32_t& BufLen, ChannelPollView& view) {
    if (view.BufferSizeValue() > MaxBufSize) view.SetBufferSizeValue(MaxBufSize);
    if (view.BufferSizeValue() < MinBufSize) view.SetBufferSizeValue(MinBufSize);
    // Clamped again so that the statistics never reach past the ring, whatever the field holds.
    const int size = std::clamp(view.BufferSizeValue(), MinBufSize, MaxBufSize);
    if (size > BufLen) {
        ++BufLen;
    } else {
        BufLen = size;
    }
    view.SetBufLen(BufLen);
}

// The block's reading; an accepted block's values join the channel's history first, so that
// its statistic covers them.
ChannelReading ReadingOf(ChannelPollState& state, int channel, const std::uint8_t* block,
                         ChannelPollView& view) {
    ChannelReading reading;
    reading.readings = state.BufLen;
    reading.ready = (block[0] & NotReadyFlag) == 0;
    if (!reading.ready) return reading;
    reading.checksumOk = ChannelBlockChecksum(block) == block[14];
    if (!reading.checksumOk) return reading;
    reading.status = block[1];

    ChannelRings& rings = state.ChannelHistory[channel];
    for (int k = 0; k < ChannelValueCount; ++k) {
        DeviceSingleToDouble(block + 2 + 4 * k, reading.values[k]);
        ValueRing& ring = rings[k];
        std::copy_backward(ring.begin(), ring.end() - 1, ring.end());
        ring[0] = reading.values[k];
    }

    reading.statistic = ShownStatistic(view.SelectedStatistic());
    view.SetCellColour(ColourOf(reading.statistic));
    for (int k = 0; k < ChannelValueCount; ++k) {
        reading.shown[k] = ShownValue(rings[k], reading.statistic, state.BufLen);
    }
    return reading;
}

}  // namespace

void RunChannelPoll(Link& link, ChannelPollState& state, int address, ChannelPollView& view) {
    view.ClearReadings();
    state.BufLen = 0;
    view.SetBufLen(0);
    link.ClearAbort();

    while (!link.AbortRequested()) {
        // A failure is not shown: CutChanged stays set and the next pass tries again; but a line
        // that has hung up ends the poll as a failed read does.
        if (state.CutChanged) {
            const ExchangeResult cut = WriteSensorBreakSwitches(link, address, view.CutEnabled());
            if (cut.Ok()) {
                state.CutChanged = false;
            } else if (link.LineHungUp()) {
                view.SetGridVisible(false);
                view.PassFailed(cut);
                view.PassEnded();
                return;
            }
        }

        bool passFailed = false;
        PassReading pass;
        for (int channel = 0; channel < ChannelCount; ++channel) {
            const ExchangeResult read =
                ReadChannelBlock(link, address, static_cast<std::uint8_t>(channel), view);
            if (link.AbortRequested()) return;
            if (!read.Ok()) {
                view.SetGridVisible(false);
                state.BufLen = 0;
                view.SetBufLen(0);
                view.PassFailed(read);
                passFailed = true;
                break;
            }
            view.SetGridVisible(true);
            AdvanceBufLen(state.BufLen, view);
            pass.channels[channel] = ReadingOf(state, channel, read.RegisterBytes().data(), view);
            view.ChannelRead(channel, pass.channels[channel]);
        }

        if (!passFailed) {
            pass.readings = state.BufLen;
            view.PassRead(pass);
        }
        view.PassEnded();
        view.ProcessMessages();
        // A dead line stays dead: polling on would fail the same way for ever.
        if (passFailed && link.LineHungUp()) return;
        if (passFailed && !link.AbortRequested()) std::this_thread::sleep_for(FailedPassPause);
    }
}

}  // namespace ks
