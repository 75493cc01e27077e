#pragma once

// The words of the channel grid: its titles and the texts of its cells.

#include <array>
#include <cstdint>
#include <string>

#include "instrument/ChannelBlock.h"

namespace ks {

// Grid columns: 0 holds the titles, then RDY, KS, status and the three values.
inline constexpr int ReadyColumn = 1;
inline constexpr int ChecksumColumn = 2;
inline constexpr int StatusColumn = 3;
inline constexpr int FirstValueColumn = 4;
inline constexpr int GridColumnCount = 7;
inline constexpr int GridRowCount = ChannelCount + 1;

inline constexpr const char* MeasureMarker = "   (!!!)";

// Text of a shown value: fixed with 7 decimals and `separator`, scientific past 18 integer digits.
std::string ChannelNumberText(double value, const std::string& separator);

// A grid cell of one value: the number text, the marker where asked for and due, and the leading
// blanks by sign.
std::string ChannelValueText(double value, bool withMarker, const std::string& separator);

// The status column: two blanks and the byte's bits, most significant first.
std::string StatusBitsText(std::uint8_t status);

// Row titles of the grid: "  Канал 1" .. "  Канал 16", and the column titles of row 0.
std::string ChannelRowTitle(int channel);
extern const std::array<const char*, GridColumnCount> GridColumnTitles;

}  // namespace ks
