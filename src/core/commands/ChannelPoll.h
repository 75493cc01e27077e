#pragma once

// The ADC check window's poll of the instrument's 16 measuring channels, written against the
// small view that a window or the command line supplies. The poll hands its view numbers; the
// view words them.

#include <array>
#include <chrono>
#include <cstdint>

#include "instrument/ChannelBlock.h"
#include "instrument/ChannelReading.h"
#include "line/Link.h"
#include "modbus/ReplyGather.h"

namespace ks {

inline constexpr int HistoryLength = 50;

// The buffer-size field's range.
inline constexpr int MinBufSize = 1;
inline constexpr int MaxBufSize = 50;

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

// What the poll needs of its window.
class ChannelPollView : public MessagePump {
  public:
    // A poll begins: no channel has a reading to show yet.
    virtual void ClearReadings() = 0;
    // Channel `channel` (0..15) was read; shown at once, before the pass goes on.
    virtual void ChannelRead(int channel, const ChannelReading& reading) = 0;
    virtual void SetCellColour(CellColour colour) = 0;
    virtual void SetGridVisible(bool visible) = 0;
    // BufLen has been set; shown in LBufLen.
    virtual void SetBufLen(std::int32_t bufLen) = 0;
    // The buffer-size field as a number: a text that is not a number reads as MinBufSize.
    virtual int BufferSizeValue() = 0;
    // Writes the number into the field, within its range.
    virtual void SetBufferSizeValue(int value) = 0;
    // The selected item of the statistics choice.
    virtual int SelectedStatistic() = 0;
    // Whether the sensor-break box is ticked.
    virtual bool CutEnabled() = 0;
    // Called at the end of a pass that read every channel, just before PassEnded.
    virtual void PassRead(const PassReading&) {}
    // Called at the end of every pass, before the pending messages are processed.
    virtual void PassEnded() {}
    // Called when a channel read of the pass failed, with what went wrong.
    virtual void PassFailed(const ExchangeResult&) {}
};

// The poll: runs passes over the 16 channels of the instrument at `address`, on the line the
// link uses, until the link is aborted or the line has hung up (the pass that met it failed).
void RunChannelPoll(Link& link, ChannelPollState& state, int address, ChannelPollView& view);

}  // namespace ks
