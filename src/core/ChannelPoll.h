#pragma once

// The ADC check window's poll of the instrument's 16 measuring channels, its channel read and
// its switch write, written against the small view that a window or the command line supplies.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "Link.h"
#include "ReplyGather.h"

namespace ks {

inline constexpr int ChannelCount = 16;
inline constexpr int ChannelValueCount = 3;
inline constexpr int HistoryLength = 50;
inline constexpr int ChannelBlockSize = 16;
inline constexpr int ChannelReplyLength = 21;

// The buffer-size field's range.
inline constexpr int MinBufSize = 1;
inline constexpr int MaxBufSize = 50;

// Grid columns: 0 holds the titles, then RDY, KS, status and the three values.
inline constexpr int ReadyColumn = 1;
inline constexpr int ChecksumColumn = 2;
inline constexpr int StatusColumn = 3;
inline constexpr int FirstValueColumn = 4;
inline constexpr int GridColumnCount = 7;
inline constexpr int GridRowCount = ChannelCount + 1;

inline constexpr const char* MeasureMarker = "   (!!!)";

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

// Reads one channel block from the link's ActivePort: 0 with the block in ExchangeBuffer bytes
// 0..15, 16 when the request did not go out whole, 18 when a read failed, NoValidReply for no
// reply, a reply of any length but 21 bytes, a bad CRC, or AbortFlag found set.
StatusCode Read7342(Link& link, std::uint8_t channel, MessagePump& pump);

// Writes the 16 sensor-break switches, all on or all off; clears CutChanged when it went through.
StatusCode CutEnableClick2(Link& link, ChannelPollState& state, bool cutEnabled);

// The poll: runs passes over the 16 channels on `port` until AbortFlag is set. DeviceAddress is
// used as it stands.
void Tooth(Link& link, ChannelPollState& state, Transport* port, ChannelPollView& view);

// Text of a shown value: fixed with 7 decimals and `separator`, scientific past 18 integer digits.
std::string ChannelNumberText(double value, const std::string& separator);

// A grid cell of one value: the number text, the marker where asked for and due, and the leading
// blanks by sign.
std::string ChannelValueText(double value, bool withMarker, const std::string& separator);

// The status column: two blanks and the byte's bits, most significant first.
std::string StatusBitsText(std::uint8_t status);

// Complement of the 8-bit sum of block bytes 1..13.
std::uint8_t ChannelBlockChecksum(const std::uint8_t* block);

// Row titles of the grid: "  Канал 1" .. "  Канал 16", and the column titles of row 0.
std::string ChannelRowTitle(int channel);
extern const std::array<const char*, GridColumnCount> GridColumnTitles;

}  // namespace ks
