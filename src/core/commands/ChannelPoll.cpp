#include "commands/ChannelPoll.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "instrument/DeviceReal.h"
#include "modbus/ModbusExchange.h"

namespace ks {

namespace {

constexpr std::uint8_t NotReadyFlag = 0x01;
constexpr const char* CellPlus = "   +";
constexpr const char* CellMinus = "   -";

// A pass that failed at once (a port that refuses every write or read) must not turn the poll
// into a busy loop.
constexpr std::chrono::milliseconds FailedPassPause{5};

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

void ClearCells(ChannelPollView& view, int row, int firstColumn) {
    for (int column = firstColumn; column < GridColumnCount; ++column) {
        view.SetCellText(column, row, "");
    }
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
    view.SetBufLenText(std::to_string(BufLen));
}

void ShowChannel(ChannelPollState& state, int channel, const std::uint8_t* block,
                 ChannelPollView& view) {
    const int row = channel + 1;
    if ((block[0] & NotReadyFlag) != 0) {
        view.SetCellText(ReadyColumn, row, CellMinus);
        ClearCells(view, row, ChecksumColumn);
        return;
    }
    view.SetCellText(ReadyColumn, row, CellPlus);
    if (ChannelBlockChecksum(block) != block[14]) {
        view.SetCellText(ChecksumColumn, row, CellMinus);
        ClearCells(view, row, StatusColumn);
        return;
    }
    view.SetCellText(ChecksumColumn, row, CellPlus);
    view.SetCellText(StatusColumn, row, StatusBitsText(block[1]));

    ChannelRings& rings = state.ChannelHistory[channel];
    for (int k = 0; k < ChannelValueCount; ++k) {
        double value = 0;
        DeviceSingleToDouble(block + 2 + 4 * k, value);
        ValueRing& ring = rings[k];
        std::copy_backward(ring.begin(), ring.end() - 1, ring.end());
        ring[0] = value;
    }

    const int statistic = view.SelectedStatistic();
    view.SetCellColour(ColourOf(statistic));
    const bool current = statistic != StatisticMean && statistic != StatisticNoise;
    const std::string separator = view.DecimalSeparator();
    for (int k = 0; k < ChannelValueCount; ++k) {
        const double shown = ShownValue(rings[k], statistic, state.BufLen);
        view.SetCellText(FirstValueColumn + k, row, ChannelValueText(shown, current, separator));
    }
}

}  // namespace

void RunChannelPoll(Link& link, ChannelPollState& state, Transport* port, ChannelPollView& view) {
    for (int row = 1; row < GridRowCount; ++row) ClearCells(view, row, ReadyColumn);
    state.BufLen = 0;
    view.SetBufLenText("0");
    link.ActivePort = port;
    link.ClearAbort();

    while (link.AbortFlag.load() == 0) {
        // A failure is not shown: CutChanged stays set and the next pass tries again.
        if (state.CutChanged && WriteSensorBreakSwitches(link, view.CutEnabled()) == StatusOk) {
            state.CutChanged = false;
        }

        bool passFailed = false;
        for (int channel = 0; channel < ChannelCount; ++channel) {
            const StatusCode result = ReadChannelBlock(link, static_cast<std::uint8_t>(channel), view);
            if (link.AbortFlag.load() != 0) return;
            if (result != StatusOk) {
                view.SetGridVisible(false);
                state.BufLen = 0;
                view.SetBufLenText("0");
                view.PassFailed(link.lastExchange);
                passFailed = true;
                break;
            }
            view.SetGridVisible(true);
            AdvanceBufLen(state.BufLen, view);
            std::uint8_t block[ChannelBlockSize];
            std::memcpy(block, link.ExchangeBuffer.data(), ChannelBlockSize);
            ShowChannel(state, channel, block, view);
        }

        view.PassEnded();
        view.ProcessMessages();
        if (passFailed && link.AbortFlag.load() == 0) std::this_thread::sleep_for(FailedPassPause);
    }
}

}  // namespace ks
