#pragma once

// The ADC check window's poll of the instrument's 16 measuring channels, written against the
// small view that a window or the command line supplies.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "line/Link.h"
#include "instrument/ChannelBlock.h"
#include "modbus/ReplyGather.h"
#include "text/ChannelGridText.h"

namespace ks {

inline constexpr int HistoryLength = 50;

// The buffer-size field's range.
inline constexpr int MinBufSize = 1;
inline constexpr int MaxBufSize = 50;

// Items of the statistics choice; any other index shows the current readings.
inline constexpr int StatisticCurrent = 0;
inline constexpr int StatisticMean = 1;
inline constexpr int StatisticNoise = 2;

// The grid's cell colour for the statistic on show.
enum class CellColour { Window, Red, Aqua };

// Newest reading first; entry 49 is the oldest.
using ValueRing = std::array<double, HistoryLength>;
using ChannelRings = std::array<ValueRing, ChannelValueCount>;

// The poll's own state, kept by its window from one poll to the next.
struct ChannelPollState {
    // How many of the newest history entries the statistics use; shown in LBufLen.
    std::int32_t BufLen = 0;
    // Readings of every channel's three values.
    std::array<ChannelRings, ChannelCount> ChannelHistory{};
    // A click on the sensor-break box that has not yet reached the instrument.
    bool CutChanged = false;
};

// What the poll needs of its window. Rows and columns are the grid's: channel c is row c + 1.
class ChannelPollView : public MessagePump {
  public:
    virtual void SetCellText(int column, int row, const std::string& text) = 0;
    virtual void SetCellColour(CellColour colour) = 0;
    virtual void SetGridVisible(bool visible) = 0;
    virtual void SetBufLenText(const std::string& text) = 0;
    // The buffer-size field as a number: a text that is not a number reads as MinBufSize.
    virtual int BufferSizeValue() = 0;
    // Writes the number into the field, within its range.
    virtual void SetBufferSizeValue(int value) = 0;
    // The selected item of the statistics choice.
    virtual int SelectedStatistic() = 0;
    // Whether the sensor-break box is ticked.
    virtual bool CutEnabled() = 0;
    // The user's decimal separator (UTF-8).
    virtual std::string DecimalSeparator() = 0;
    // Called at the end of every pass, before the pending messages are processed.
    virtual void PassEnded() {}
    // Called when a channel read of the pass failed, with what went wrong.
    virtual void PassFailed(const ExchangeDetail&) {}
};

// The poll: runs passes over the 16 channels on `port` until AbortFlag is set. DeviceAddress is
// used as it stands.
void RunChannelPoll(Link& link, ChannelPollState& state, Transport* port, ChannelPollView& view);

}  // namespace ks
