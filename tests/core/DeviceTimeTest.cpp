/*
 * Checks the day-number time type and its packing into the instrument's four-byte time word.
 * Calendar encoding comes first, since the later tables build their expected values with it;
 * packing, unpacking and the calendar check follow, and a round trip joins the two directions. The
 * words of all zeros and all ones stand for no time, although packing can produce both.
 */
#include <gtest/gtest.h>

#include "HexBytes.h"
#include "LocalTimes.h"
#include "time/DateTime.h"
#include "time/DeviceTimeWord.h"

namespace ks {
namespace {

using ks::test::At;

std::string PackedHex(TDateTime t) {
    const DeviceTimeBytes b = PackDeviceTime(t);
    return test::HexText({b.begin(), b.end()});
}

TEST(DateTime, KnownDayNumbers) {
    EXPECT_EQ(At(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_EQ(At(2000, 1, 1, 0, 0, 0), 36526.0);
    EXPECT_DOUBLE_EQ(At(2000, 1, 1, 12, 0, 0), 36526.5);
    // A millisecond is not an exact fraction of a day in binary, so a decode that truncated could
    // give 998 here.
    const DateTimeFields f = DecodeDateTime(At(2024, 2, 29, 23, 59, 58, 999));
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.month, 2);
    EXPECT_EQ(f.day, 29);
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.minute, 59);
    EXPECT_EQ(f.second, 58);
    EXPECT_EQ(f.millisecond, 999);
}

TEST(DateTime, RejectsInvalidFields) {
    TDateTime v = 123;
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(2021, 13, 1, v));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
    // Checked before the successful call below overwrites v: the four refusals must leave it as it
    // was.
    EXPECT_EQ(v, 123);
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
}

// The word is little-endian; from the lowest bit it holds second (6 bits), minute (6), hour (5),
// day less one (5), month less one (4) and year modulo 64 (6). AD F7 F4 54 is 0x54F4F7AD, giving
// 45, 30, 15, 26, 3 and 21: 27 April 2021, 15:30:45.
TEST(PackDeviceTime, Table) {
    struct Case {
        TDateTime t;
        const char* bytes;
    } const cases[] = {
        {At(2021, 4, 27, 15, 30, 45), "AD F7 F4 54"},
        {At(2021, 4, 27, 15, 30, 45, 999), "AD F7 F4 54"},  // milliseconds dropped
        {At(2000, 1, 1, 0, 0, 0), "00 00 00 00"},
        {At(1999, 12, 31, 23, 59, 59, 999), "FF FF FF FF"},
        {0.0, "FF FF FF FF"},
        {At(2064, 1, 1, 0, 0, 0), "00 00 00 00"},  // years wrap modulo 64
        {At(2085, 4, 27, 15, 30, 45), "AD F7 F4 54"},
        {At(2063, 12, 31, 23, 59, 59), "FB 7E FD FE"},
    };
    for (const Case& c : cases) EXPECT_EQ(PackedHex(c.t), c.bytes) << c.t;
}

// Text and value can disagree: fields outside the calendar are still printed as they stand, while
// the value becomes 0. Starting from -1 tells that 0 apart from a value never written.
TEST(UnpackDeviceTime, Table) {
    struct Case {
        const char* bytes;
        const char* text;
        TDateTime value;  // -1: left untouched
    } const cases[] = {
        {"AD F7 F4 54", "27.04.2021  15:30:45", At(2021, 4, 27, 15, 30, 45)},
        {"00 00 00 00", "", -1},
        {"FF FF FF FF", "", -1},
        // month field 12: text shows 13, value 0
        {"00 00 00 03", "01.13.2000  00:00:00", 0},
        // day field 31: day 32
        {"00 00 3E 00", "32.01.2000  00:00:00", 0},
        // 31 February 2001: day field 30, month field 1
        {"00 00 7C 04", "31.02.2001  00:00:00", 0},
        // hour field 24
        {"00 80 01 00", "01.01.2000  24:00:00", 0},
        {"3B 00 00 00", "01.01.2000  00:00:59", At(2000, 1, 1, 0, 0, 59)},
        {"3C 00 00 00", "01.01.2000  00:00:60", 0},
        {"FB 7E FD FE", "31.12.2063  23:59:59", At(2063, 12, 31, 23, 59, 59)},
    };
    for (const Case& c : cases) {
        const auto bytes = test::Hex(c.bytes);
        TDateTime value = -1;
        EXPECT_EQ(UnpackDeviceTime(bytes.data(), value), c.text) << c.bytes;
        EXPECT_EQ(value, c.value) << c.bytes;
    }
}

// Only a word whose every field lies in the calendar is a time; the rest decode to day 0, which
// no reader may take for a date.
TEST(IsCalendarTimeWord, Table) {
    struct Case {
        const char* bytes;
        bool calendar;
    } const cases[] = {
        {"AD F7 F4 54", true},  {"FB 7E FD FE", true},
        {"3B 00 00 00", true},  {"00 00 00 00", false},  // no time
        {"FF FF FF FF", false},                          // no time
        {"00 C0 00 63", false},                          // month 13
        {"00 A0 7C 60", false},                          // 31 February 2024
        {"00 00 78 60", true},                           // 29 February 2024
        {"00 00 78 5C", false},                          // 29 February 2023
        {"00 F0 1B 60", false},                          // hour 31
        {"00 0F 00 00", false},                          // minute 60
        {"3C 00 00 00", false},                          // second 60
        {"00 00 3E 00", false},                          // day 32
    };
    for (const Case& c : cases) {
        // The temporary vector from Hex lives until this whole check ends, so its pointer holds
        // while the word is read.
        EXPECT_EQ(IsCalendarTimeWord(DeviceTimeWordFromBytes(test::Hex(c.bytes).data())),
                  c.calendar)
            << c.bytes;
    }
}

TEST(UnpackDeviceTime, RoundTripsEveryPackedSecondOfADay) {
    const TDateTime day = At(2024, 2, 29, 0, 0, 0);
    // Samples one second in seven; as 7 shares no factor with 3600, every pairing of minute and
    // second still occurs.
    for (int s = 0; s < 86400; s += 7) {
        const TDateTime t = day + s / 86400.0;
        const DeviceTimeBytes b = PackDeviceTime(t);
        TDateTime back = -1;
        UnpackDeviceTime(b.data(), back);
        ASSERT_EQ(PackDeviceTime(back), b) << s;
        // Equal bytes alone would miss a second lost in packing, as the shifted time packs the
        // same again; half a second of tolerance catches it.
        ASSERT_NEAR(back, t, 0.5 / 86400.0) << s;
    }
}

}  // namespace
}  // namespace ks
