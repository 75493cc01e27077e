#pragma once

// The words of the channel grid: its titles and the texts of its cells.

#include <array>
#include <cstdint>
#include <string>

#include "instrument/ChannelBlock.h"
#include "instrument/ChannelReading.h"

namespace ks {

// Grid columns: 0 holds the titles, then RDY, KS, status and the three values.
inline constexpr int ReadyColumn = 1;
inline constexpr int ChecksumColumn = 2;
inline constexpr int StatusColumn = 3;
inline constexpr int FirstValueColumn = 4;
inline constexpr int GridColumnCount = 7;
inline constexpr int GridRowCount = ChannelCount + 1;

inline constexpr const char* MeasureMarker = "   (!!!)";

// A row of the grid, column by column.
using GridRowCells = std::array<std::string, GridColumnCount>;

// Text of a shown value: fixed with 7 decimals and `separator`, scientific past 18 integer digits.
std::string ChannelNumberText(double value, const std::string& separator);

// A grid cell of one value: the number text, the marker where asked for and due, and the leading
// blanks by sign.
std::string ChannelValueText(double value, bool withMarker, const std::string& separator);

// The status column: two blanks and the byte's bits, most significant first.
std::string StatusBitsText(std::uint8_t status);

// A channel's row for its reading: ready and checksum verdicts as "   +" or "   -", the status
// bits and the three shown values, the values of the current readings marked where due. A
// rejected block leaves the cells after its verdict blank; column 0, the row's title, is left
// blank too.
GridRowCells GridRowTexts(const ChannelReading& reading, const std::string& separator);

// Row titles of the grid: "  Канал 1" .. "  Канал 16", and the column titles of row 0.
std::string ChannelRowTitle(int channel);
extern const std::array<const char*, GridColumnCount> GridColumnTitles;

}  // namespace ks
