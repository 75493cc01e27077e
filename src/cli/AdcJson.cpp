#include "AdcJson.h"

#include <charconv>
#include <cmath>

#include "time/DateTime.h"
#include "JsonText.h"

namespace ks::cli {
namespace {

constexpr const char* Plus = "   +";

const char* StatisticName(int statistic) {
    if (statistic == StatisticMean) return "mean";
    if (statistic == StatisticNoise) return "noise";
    return "current";
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "  1.0000000   (!!!)" -> "1.0000000"; null for an empty cell or one that is no finite number.
std::string ValueJson(const std::string& cell) {
    std::string text = cell;
    if (const auto marker = text.find(MeasureMarker); marker != std::string::npos) {
        text.resize(marker);
    }
    text = Trimmed(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return "null";
    }
    return text;
}

// "  10100101" -> 165; null for an empty cell.
std::string StatusJson(const std::string& cell) {
    const std::string bits = Trimmed(cell);
    if (bits.empty()) return "null";
    int value = 0;
    for (const char bit : bits) value = value * 2 + (bit == '1' ? 1 : 0);
    return std::to_string(value);
}

std::string FlagJson(const std::string& cell) {
    if (cell.empty()) return "null";
    return cell == Plus ? "true" : "false";
}

std::string ChannelJson(int channel, const std::array<std::string, GridColumnCount>& row) {
    std::string values = "[";
    for (int k = 0; k < ChannelValueCount; ++k) {
        if (k > 0) values += ", ";
        values += ValueJson(row[FirstValueColumn + k]);
    }
    values += "]";
    JsonObject json;
    json.Integer("channel", channel + 1)
        .Raw("ready", FlagJson(row[ReadyColumn]))
        .Raw("checksum_ok", FlagJson(row[ChecksumColumn]))
        .Raw("status", StatusJson(row[StatusColumn]))
        .Raw("values", values);
    return json.ToString();
}

}  // namespace

std::string AdcPassJson(int pass, int statistic, int readings, const GridCells& cells) {
    std::string channels = "[";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (channel > 0) channels += ", ";
        channels += ChannelJson(channel, cells[static_cast<std::size_t>(channel + 1)]);
    }
    channels += "]";
    JsonObject json;
    json.Integer("pass", pass)
        .Text("time", IsoLocalTime(Now()))
        .Boolean("ok", true)
        .Text("statistic", StatisticName(statistic))
        .Integer("readings", readings)
        .Raw("channels", channels);
    return json.ToString();
}

std::string AdcFailedPassJson(int pass, const std::string& detail) {
    JsonObject json;
    json.Integer("pass", pass)
        .Text("time", IsoLocalTime(Now()))
        .Boolean("ok", false)
        .Text("detail", detail);
    return json.ToString();
}

}  // namespace ks::cli
