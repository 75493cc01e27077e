/*
 * Polls the instrument's channels in a loop and shows their values in a grid until the link is
 * aborted. Tooth drives it: each pass first sends a pending switch change, then reads the channels
 * one by one with Read7342, lets AdvanceBufLen set how many readings the statistics span, and has
 * ShowChannel check the block, store its values and fill the row. The rings hold the newest value
 * first. A failed read ends the pass, hides the grid and starts the statistics again. The number
 * formatting works on decimal digits to control rounding exactly.
 */
#include "ChannelPoll.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include "IEEE754.h"
#include "ModbusCrc.h"
#include "ModbusExchange.h"

namespace ks {

const std::array<const char*, GridColumnCount> GridColumnTitles = {
    "", "RDY", "  KS", "     Статус", "  Напряжение 1", "  Напряжение 2", "  Напряжение 3"};

namespace {

constexpr std::uint8_t NotReadyFlag = 0x01;
constexpr const char* CellPlus = "   +";
constexpr const char* CellMinus = "   -";

// Values whose magnitude lies strictly between these are marked in the current readings.
constexpr double MarkerLow = 0.00009;
constexpr double MarkerHigh = 0.1;

constexpr int FixedDecimals = 7;
constexpr int SignificantDigits = 18;

// A pass that failed at once (a port that refuses every write or read) must not turn the poll
// into a busy loop.
constexpr std::chrono::milliseconds FailedPassPause{5};

// The value's 18 significant digits, correctly rounded: value = d.ddd... x 10^exponent.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// Splits the scientific text into digits and exponent: 250.5 is printed as
// 2.50500000000000000e+02, which gives the digits 2505 followed by 14 zeros, and the exponent 2.
// The magnitude must not be negative, since a sign would land among the digits.
Decimal SignificantDecimal(double magnitude) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, magnitude,
                                      std::chars_format::scientific, SignificantDigits - 1);
    Decimal d;
    const char* p = text;
    for (; p != result.ptr && *p != 'e'; ++p) {
        if (*p != '.') d.digits.push_back(*p);
    }
    if (p != result.ptr) {
        ++p;
        // from_chars accepts a minus but not a plus, so the plus is stepped over.
        if (*p == '+') ++p;
        std::from_chars(p, result.ptr, d.exponent);
    }
    return d;
}

// Adds one in the last place and carries leftwards: "0129" becomes "0130". "999" becomes "1000",
// one digit longer; the caller counts its decimals from the end, so the extra digit falls in the
// integer part.
void IncrementDigits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// Scientific form for values too large for the fixed form: the significant digits without
// trailing zeros, the separator only where a fraction follows.
std::string GeneralText(bool negative, const Decimal& d, const std::string& separator) {
    // 2.5e20 comes out as 2.5E20 and 1e20 as 1E20; the first digit stays even if all the others
    // are dropped.
    std::string mantissa = d.digits;
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
    std::string text = negative ? "-" : "";
    text.push_back(mantissa[0]);
    if (mantissa.size() > 1) text += separator + mantissa.substr(1);
    return text + "E" + std::to_string(d.exponent);
}

// The newest `count` values are used, and `count` must be at least 1, as the mean divides by it.
// With 3, 5, 4 in the ring and a count of 3, the mean is 4, the noise (highest minus lowest) is 2
// and the current value is 3.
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
    // With BufLen at 3, a size of 10 gives 4 and a size of 2 gives 2. Tooth calls this after each
    // channel read, and the one count serves all channels.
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
    // A channel that is not ready, or whose checksum is wrong, returns before the rings are
    // touched, so its bytes never enter the mean or the noise. The cells to the right are cleared
    // so that no old values stay beside the minus.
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
        // The values follow the flag and status bytes, four bytes each: they start at bytes 2, 6
        // and 10, and the checksum is at 14.
        DeviceSingleToDouble(block + 2 + 4 * k, value);
        ValueRing& ring = rings[k];
        // Moves every value one place back and drops the oldest. Source and destination overlap,
        // so the copy has to run from the end; a forward copy would spread ring[0] over the whole
        // ring.
        std::copy_backward(ring.begin(), ring.end() - 1, ring.end());
        ring[0] = value;
    }

    const int statistic = view.SelectedStatistic();
    view.SetCellColour(ColourOf(statistic));
    // Any selection other than mean or noise counts as current, just as ShownValue treats it.
    const bool current = statistic != StatisticMean && statistic != StatisticNoise;
    const std::string separator = view.DecimalSeparator();
    for (int k = 0; k < ChannelValueCount; ++k) {
        const double shown = ShownValue(rings[k], statistic, state.BufLen);
        view.SetCellText(FirstValueColumn + k, row, ChannelValueText(shown, current, separator));
    }
}

}  // namespace

// Writes seven decimals, rounded on the digits. For 0.00390625 the exponent is -3, so the kept
// digits are 00039062; the next one is 5, which makes them 00039063 and the text 0.0039063.
std::string ChannelNumberText(double value, const std::string& separator) {
    const bool negative = value < 0;
    const Decimal d = SignificantDecimal(std::fabs(value));
    const int integerDigits = d.exponent + 1;
    // From 10^18 on there are more integer digits than significant ones, and the fixed form would
    // have to pad with zeros that are not known digits.
    if (integerDigits > SignificantDigits) return GeneralText(negative, d, separator);

    // Every digit from the units (or the highest integer digit) down to the 7th decimal.
    const int top = std::max(integerDigits, 1) - 1;
    // The digit at a power of ten, or '0' outside the digits held: this gives small numbers their
    // leading zeros and short ones their trailing zeros.
    auto digitAt = [&d](int power) {
        const int index = d.exponent - power;
        return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
    };
    std::string kept;
    for (int power = top; power >= -FixedDecimals; --power) kept.push_back(digitAt(power));
    // Halves go up, away from zero.
    if (digitAt(-FixedDecimals - 1) >= '5') IncrementDigits(kept);

    // Checked after rounding, so that -0.00000001 is shown as 0.0000000 without a minus.
    const bool allZero = kept.find_first_not_of('0') == std::string::npos;
    std::string text = negative && !allZero ? "-" : "";
    text.append(kept, 0, kept.size() - FixedDecimals);
    text += separator;
    text.append(kept, kept.size() - FixedDecimals, FixedDecimals);
    return text;
}

std::string ChannelValueText(double value, bool withMarker, const std::string& separator) {
    // One space fewer before a minus keeps the digits of both signs in line.
    std::string text = value < 0 ? "  " : "   ";
    text += ChannelNumberText(value, separator);
    const double magnitude = std::fabs(value);
    if (withMarker && magnitude > MarkerLow && magnitude < MarkerHigh) text += MeasureMarker;
    return text;
}

std::string StatusBitsText(std::uint8_t status) {
    std::string text = "  ";
    // Highest bit first: 0x05 gives 00000101.
    for (int bit = 7; bit >= 0; --bit) text.push_back(((status >> bit) & 1) != 0 ? '1' : '0');
    return text;
}

// The inverted low byte of the sum over bytes 1 to 13: a sum of 0x1F0 gives 0x0F. Byte 0, with the
// ready flag, is not covered, which is why ShowChannel can look at the flag first.
std::uint8_t ChannelBlockChecksum(const std::uint8_t* block) {
    unsigned sum = 0;
    for (int i = 1; i <= 13; ++i) sum += block[i];
    return static_cast<std::uint8_t>(~sum & 0xFF);
}

std::string ChannelRowTitle(int channel) {
    return "  Канал " + std::to_string(channel + 1);
}

// Reads 8 registers from 0x7F00 + 8 * channel with Modbus function 3; channel 3 starts at 0x7F18.
// On success the block lies at the start of ExchangeBuffer, where the next exchange overwrites it.
StatusCode Read7342(Link& link, std::uint8_t channel, MessagePump& pump) {
    std::uint8_t* const buffer = link.ExchangeBuffer.data();
    buffer[0] = static_cast<std::uint8_t>(link.DeviceAddress & 0xFF);
    buffer[1] = 0x03;
    buffer[2] = 0x7F;
    buffer[3] = static_cast<std::uint8_t>(channel * 8);
    buffer[4] = 0x00;
    buffer[5] = 0x08;
    AppendCrc(buffer, 6);
    const Gathered gathered = SendAndGather(link, 8, ChannelReplyLength, &pump);
    if (gathered.status != StatusOk) return gathered.status;

    // Skips the reply's address, function and byte count. The copy comes before the length and CRC
    // checks, so the buffer is overwritten even when the reply is refused; use it only after
    // StatusOk.
    std::memcpy(buffer, link.GatherBuffer.data() + 3, ChannelBlockSize);
    if (gathered.received != ChannelReplyLength) return NoValidReply;
    if (!FrameCrcMatches(link.GatherBuffer.data(), ChannelReplyLength)) {
        link.lastExchange.fault = ExchangeFault::BadCrc;
        return NoValidReply;
    }
    return StatusOk;
}

// Modbus function 15 writes the 16 coils from 0x0960 in one request, all on or all off, as two
// data bytes.
StatusCode CutEnableClick2(Link& link, ChannelPollState& state, bool cutEnabled) {
    const std::uint8_t switches = cutEnabled ? 0xFF : 0x00;
    std::uint8_t* const buffer = link.ExchangeBuffer.data();
    buffer[1] = 0x0F;
    buffer[2] = 0x09;
    buffer[3] = 0x60;
    buffer[4] = 0x00;
    buffer[5] = 0x10;
    buffer[6] = 0x02;
    buffer[7] = switches;
    buffer[8] = switches;
    const StatusCode result = ModBus(link, 9, 8);
    if (result == StatusOk) state.CutChanged = false;
    return result;
}

// Blocks its thread until AbortFlag is set. ClearAbort comes before the loop, so an abort raised
// before that point is forgotten.
void Tooth(Link& link, ChannelPollState& state, Transport* port, ChannelPollView& view) {
    for (int row = 1; row < GridRowCount; ++row) ClearCells(view, row, ReadyColumn);
    state.BufLen = 0;
    view.SetBufLenText("0");
    link.ActivePort = port;
    link.ClearAbort();

    while (link.AbortFlag.load() == 0) {
        // A failure is not shown: CutChanged stays set and the next pass tries again.
        if (state.CutChanged) CutEnableClick2(link, state, view.CutEnabled());

        bool passFailed = false;
        for (int channel = 0; channel < ChannelCount; ++channel) {
            const StatusCode result = Read7342(link, static_cast<std::uint8_t>(channel), view);
            // Looked at before the result, so that a read cut short by the abort is not reported
            // as a failed pass.
            if (link.AbortFlag.load() != 0) return;
            if (result != StatusOk) {
                view.SetGridVisible(false);
                // The statistics start again from the first good read, so they do not span the
                // gap. The remaining channels are left for the next pass.
                state.BufLen = 0;
                view.SetBufLenText("0");
                view.PassFailed(link.lastExchange);
                passFailed = true;
                break;
            }
            view.SetGridVisible(true);
            AdvanceBufLen(state.BufLen, view);
            // ShowChannel gets a copy because the exchange buffer is shared with every other
            // request on the link.
            std::uint8_t block[ChannelBlockSize];
            std::memcpy(block, link.ExchangeBuffer.data(), ChannelBlockSize);
            ShowChannel(state, channel, block, view);
        }

        view.PassEnded();
        view.ProcessMessages();
        // ProcessMessages may have led to an abort; the flag is read again so that the loop then
        // ends without the pause.
        if (passFailed && link.AbortFlag.load() == 0) std::this_thread::sleep_for(FailedPassPause);
    }
}

}  // namespace ks
