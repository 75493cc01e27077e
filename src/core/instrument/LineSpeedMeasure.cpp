/*
 * Estimates a line's speed by timing short and long register reads and taking the difference of
 * the quickest of each, so that delays common to both kinds drop out. MeasureLineSpeed gathers the
 * round trips through TakeRoundTrip, and LineSpeedFromRoundTrips turns them into a speed of the
 * table. A hang-up met on the way ends the measuring without a speed.
 */
#include "instrument/LineSpeedMeasure.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "instrument/RegisterMap.h"
#include "line/WireTime.h"
#include "modbus/ModbusExchange.h"

namespace ks {
namespace {

// Reads of each length: the quickest stands for the line, a slower one met a busy network.
constexpr int ReadsOfEachLength = 3;
// The short reply: one register (7 bytes); the long one: a channel block's eight (21 bytes).
constexpr std::uint16_t ShortReadRegisters = 1;
// 2 x (8 - 1) = 14 bytes, the difference between the 21-byte and the 7-byte reply.
constexpr int ExtraReplyBytes = 2 * (reg::ChannelRegisters - ShortReadRegisters);

// Adds the read's round trip to `trips` when it brought its whole reply.
void TakeRoundTrip(Link& link, int address, std::uint16_t first, std::uint16_t count,
                   std::vector<std::chrono::microseconds>& trips,
                   std::optional<ExchangeResult>& lineGone) {
    // An abort raised earlier would otherwise still stand when this read starts.
    link.ClearAbort();
    const auto sent = link.Monotonic().Now();
    ExchangeResult read = ReadHoldingRegisters(link, address, first, count);
    if (link.LineHungUp()) {
        lineGone = std::move(read);
        return;
    }
    // The time of a failed or incomplete reply does not stand for its full byte count, so it is
    // dropped.
    if (!read.Ok() || read.Received() != read.expected) return;
    trips.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(link.Monotonic().Now() - sent));
}

}  // namespace

std::optional<std::int32_t> LineSpeedFromRoundTrips(
    std::span<const std::chrono::microseconds> shorter,
    std::span<const std::chrono::microseconds> longer, int extraBytes) {
    if (shorter.empty() || longer.empty() || extraBytes <= 0) return std::nullopt;
    const auto extra = *std::min_element(longer.begin(), longer.end()) -
                       *std::min_element(shorter.begin(), shorter.end());
    if (extra.count() <= 0) return std::nullopt;
    std::optional<std::int32_t> nearest;
    double nearestDistance = 0;
    for (const std::int32_t speed : MeasurableLineSpeeds) {
        // The logarithm makes half and double the expected time equally far off. Fourteen bytes of
        // 11 bits take about 16.0 ms at 9600 and 8.0 ms at 19200, so a difference of 15 ms goes to
        // 9600.
        const double distance =
            std::fabs(std::log(static_cast<double>(extra.count()) /
                               static_cast<double>(WireTime(extraBytes, speed).count())));
        if (!nearest || distance < nearestDistance) {
            nearest = speed;
            nearestDistance = distance;
        }
    }
    return nearest;
}

LineSpeedMeasurement MeasureLineSpeed(Link& link, int address) {
    std::vector<std::chrono::microseconds> shorter;
    std::vector<std::chrono::microseconds> longer;
    LineSpeedMeasurement result;
    // Short and long reads alternate, so that a passing slowdown of the network is less likely to
    // fall on one kind alone.
    for (int i = 0; i < ReadsOfEachLength && !result.lineGone; ++i) {
        TakeRoundTrip(link, address, reg::Clock, ShortReadRegisters, shorter, result.lineGone);
        if (result.lineGone) break;
        TakeRoundTrip(link, address, reg::ChannelBlock(0), reg::ChannelRegisters, longer,
                      result.lineGone);
    }
    if (!result.lineGone) result.speed = LineSpeedFromRoundTrips(shorter, longer, ExtraReplyBytes);
    return result;
}

std::string LineSpeedNoticeText(std::int32_t measured, std::int32_t chosen) {
    return "the line runs at " + std::to_string(measured) + " bit/s, not the " +
           std::to_string(chosen) + " bit/s chosen: what follows is timed at " +
           std::to_string(measured) + " bit/s (a raw TCP line takes its speed from its server)";
}

}  // namespace ks
