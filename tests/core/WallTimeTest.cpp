/*
 * Checks the conversions between local date-times, held as a count of days, and moments in UTC,
 * along with spans and the current time. Tests that depend on a zone first put one in force
 * through TZ, then convert and compare to the microsecond. TZ belongs to the whole process, so a
 * scoped object sets it and undoes it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "LocalNow.h"
#include "time/WallTime.h"

namespace ks {
namespace {

using namespace std::chrono;

// The process's zone for the length of a test, as POSIX TZ rules, so no zone files are needed.
class ZoneForTest {
  public:
    explicit ZoneForTest(const char* rule) {
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;
    ~ZoneForTest() {
        if (saved_.empty()) {
            ::unsetenv("TZ");
        } else {
            ::setenv("TZ", saved_.c_str(), 1);
        }
        ::tzset();
    }

  private:
    std::string saved_;
};

TEST(WallTime, ALocalDateTimeStandsForTheMomentItsZoneGivesOnItsDate) {
    // 2021-04-27 12:00:00.000 local; New York keeps daylight time then, not in January.
    constexpr TDateTime AprilNoon = 44313.5;
    constexpr TDateTime JanuaryNoon = 44208.5;  // 2021-01-12
    const WallMoment aprilNoonUtc = sys_days{year{2021} / April / 27} + hours{12};
    const WallMoment januaryNoonUtc = sys_days{year{2021} / January / 12} + hours{12};
    // POSIX rules count hours west of Greenwich: MSK-3 is UTC+3, so local noon is 09:00 UTC, while
    // EST5EDT gives 16:00 UTC in April and 17:00 in January.
    struct Case {
        const char* zone;
        TDateTime local;
        WallMoment utc;
    } const cases[] = {
        {"UTC0", AprilNoon, aprilNoonUtc},
        {"MSK-3", AprilNoon, aprilNoonUtc - hours{3}},
        {"EST5EDT,M3.2.0,M11.1.0", AprilNoon, aprilNoonUtc + hours{4}},
        {"EST5EDT,M3.2.0,M11.1.0", JanuaryNoon, januaryNoonUtc + hours{5}},
    };
    for (const Case& c : cases) {
        const ZoneForTest zone(c.zone);
        EXPECT_EQ(WallMomentOfLocal(c.local), c.utc) << c.zone;
        // The tolerance is one microsecond in days; near 44313 a double steps by about 0.63
        // microseconds, so exact equality would be too strict.
        EXPECT_NEAR(LocalDateTimeOf(c.utc), c.local, 1e-6 / 86'400) << c.zone;
        const WallMoment withMicroseconds = c.utc + microseconds{123'457};
        EXPECT_LE(abs(WallMomentOfLocal(LocalDateTimeOf(withMicroseconds)) - withMicroseconds),
                  microseconds{1})
            << c.zone;
    }
}

TEST(WallTime, SpansBetweenLocalDateTimesAreKeptToTheMicrosecond) {
    EXPECT_EQ(LocalSpan(44313.5, 44313.5 + 1.5 / 86'400), microseconds{1'500'000});
    EXPECT_EQ(SpanOfDays(DaysOf(microseconds{-4'321'500})), microseconds{-4'321'500});
}

TEST(WallTime, TheSystemClockFollowsATestsSourceUntilItIsTakenAway) {
    const ZoneForTest zone("UTC0");
    test::SetLocalNowSource([] { return 44313.5; });
    EXPECT_NEAR(LocalDateTimeNow(), 44313.5, 1e-6 / 86'400);
    // With the source emptied, the real clock must read later than the 2021 value.
    test::SetLocalNowSource({});
    EXPECT_GT(LocalDateTimeNow(), 44313.5);
}

}  // namespace
}  // namespace ks
