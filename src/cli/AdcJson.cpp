#include "AdcJson.h"

#include <charconv>
#include <cmath>

#include "JsonText.h"
#include "time/DateTime.h"
#include "time/WallTime.h"

namespace ks::cli {
namespace {

const char* StatisticName(int statistic) {
    if (statistic == StatisticMean) return "mean";
    if (statistic == StatisticNoise) return "noise";
    return "current";
}

// The shortest text that reads back as `value`, with a fraction or an exponent so that a reader
// takes it for the real it is; null where JSON has no number.
std::string RealJson(double value) {
    if (!std::isfinite(value)) return "null";
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc{}) return "null";
    std::string json(text, end);
    if (json.find_first_of(".e") == std::string::npos) json += ".0";
    return json;
}

std::string ValuesJson(const ChannelReading& reading) {
    std::string values = "[";
    for (int k = 0; k < ChannelValueCount; ++k) {
        if (k > 0) values += ", ";
        values += reading.Accepted() ? RealJson(reading.shown[k]) : "null";
    }
    return values + "]";
}

// What a block did not carry is null: the checksum of a block that is not ready, the status and
// the values of a rejected one.
std::string ChannelJson(int channel, const ChannelReading& reading) {
    JsonObject json;
    json.Integer("channel", channel + 1).Boolean("ready", reading.ready);
    if (reading.ready) {
        json.Boolean("checksum_ok", reading.checksumOk);
    } else {
        json.Null("checksum_ok");
    }
    if (reading.Accepted()) {
        json.Integer("status", reading.status);
    } else {
        json.Null("status");
    }
    json.Raw("values", ValuesJson(reading));
    return json.ToString();
}

}  // namespace

std::string AdcPassJson(int pass, int statistic, const PassReading& reading) {
    std::string channels = "[";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (channel > 0) channels += ", ";
        channels += ChannelJson(channel, reading.channels[static_cast<std::size_t>(channel)]);
    }
    channels += "]";
    JsonObject json;
    json.Integer("pass", pass)
        .Time("time", LocalDateTimeNow())
        .Boolean("ok", true)
        .Text("statistic", StatisticName(statistic))
        .Integer("readings", reading.readings)
        .Raw("channels", channels);
    return json.ToString();
}

std::string AdcFailedPassJson(int pass, const std::string& errorJson) {
    JsonObject json;
    json.Integer("pass", pass)
        .Time("time", LocalDateTimeNow())
        .Boolean("ok", false)
        .Raw("error", errorJson);
    return json.ToString();
}

}  // namespace ks::cli
