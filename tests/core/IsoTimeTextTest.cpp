/*
 * Checks the text form of a local date and time with milliseconds and an offset from UTC, first
 * with the offset given in minutes and then with the offset taken from the process's time zone.
 * The zone is state shared by the whole process, so the second test sets TZ through a scope object
 * that puts the old value back before the next case.
 */
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "LocalTimes.h"
#include "time/IsoTimeText.h"

namespace ks {
namespace {

using test::At;

TEST(IsoTimeText, WritesTheOffsetAsSignedHoursAndMinutes) {
    struct Case {
        // Minutes east of UTC. One sign covers both parts: -210 is 3 x 60 + 30 behind, so
        // "-03:30". For -30 the hours are 0, so the sign cannot come from them.
        int offsetMinutes;
        const char* text;
    } const cases[] = {
        {0, "2026-12-17T09:59:36.046+00:00"},  // UTC too has its offset, never "Z"
        {180, "2026-12-17T09:59:36.046+03:00"},  {-210, "2026-12-17T09:59:36.046-03:30"},
        {-30, "2026-12-17T09:59:36.046-00:30"},  // under an hour, still behind
        {345, "2026-12-17T09:59:36.046+05:45"},  {840, "2026-12-17T09:59:36.046+14:00"},
        {-720, "2026-12-17T09:59:36.046-12:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsoTimeText(At(2026, 12, 17, 9, 59, 36, 46), c.offsetMinutes), c.text);
    }
}

// The process's zone as TZ names it, for one scope.
class ScopedZone {
  public:
    explicit ScopedZone(const char* zone) {
        // Copied into a string before setenv runs, because the pointer from getenv may not stay
        // good once the variable changes.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        // The C library keeps the zone it last read, so a changed TZ is read in here and again
        // after the restore.
        tzset();
    }
    ~ScopedZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // A copy would restore TZ a second time, perhaps in the middle of another scope.
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

  private:
    std::optional<std::string> old_;
};

TEST(IsoLocalTimeText, TakesTheZonesOffsetOnThatDate) {
    struct Case {
        const char* zone;
        TDateTime at;
        const char* text;
    } const cases[] = {
        {"UTC", At(2026, 12, 17, 9, 59, 36, 46), "2026-12-17T09:59:36.046+00:00"},
        {"Europe/Moscow", At(2026, 12, 17, 9, 59, 36, 46), "2026-12-17T09:59:36.046+03:00"},
        {"Europe/Moscow", At(2026, 7, 1, 12, 0, 0), "2026-07-01T12:00:00.000+03:00"},
        {"America/St_Johns", At(2026, 12, 17, 9, 59, 36, 46), "2026-12-17T09:59:36.046-03:30"},
        {"America/St_Johns", At(2026, 7, 1, 12, 0, 0), "2026-07-01T12:00:00.000-02:30"},
        // Summer time: each date with its own offset, whatever the date today.
        {"Europe/Berlin", At(2026, 1, 15, 8, 0, 0), "2026-01-15T08:00:00.000+01:00"},
        {"Europe/Berlin", At(2026, 7, 15, 8, 0, 0), "2026-07-15T08:00:00.000+02:00"},
        // The last minute before the clocks go forward, and the first after.
        {"Europe/Berlin", At(2026, 3, 29, 1, 59, 59, 999), "2026-03-29T01:59:59.999+01:00"},
        {"Europe/Berlin", At(2026, 3, 29, 3, 0, 0), "2026-03-29T03:00:00.000+02:00"},
        {"Australia/Sydney", At(2026, 1, 15, 8, 0, 0), "2026-01-15T08:00:00.000+11:00"},
        {"Australia/Sydney", At(2026, 7, 15, 8, 0, 0), "2026-07-15T08:00:00.000+10:00"},
    };
    for (const auto& c : cases) {
        const ScopedZone zone(c.zone);
        EXPECT_EQ(IsoLocalTimeText(c.at), c.text) << c.zone;
    }
}

}  // namespace
}  // namespace ks
