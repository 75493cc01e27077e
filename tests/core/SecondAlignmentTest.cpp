#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "time/DateTime.h"
#include "time/SecondAlignment.h"

namespace ks {
namespace {

using std::chrono::microseconds;

constexpr double UsPerDay = 86'400'000'000.0;
// 2021-04-27 15:30:45.000
constexpr TDateTime Base = 44313.0 + (15 * 3600 + 30 * 60 + 45) / 86400.0;

TDateTime At(double secondsFromBase) {
    return Base + secondsFromBase / 86400.0;
}

double SecondsFromBase(TDateTime t) {
    return std::round((t - Base) * UsPerDay) / 1e6;
}

TEST(SecondAlignment, AimsAtTheFirstSecondWhoseLeadIsStillAhead) {
    struct Case {
        double now;  // seconds from Base
        long long leadUs;
        double second;
        long long waitUs;
    } const cases[] = {
        {0.0, 14896, 1.0, 985104},   {0.5, 14896, 1.0, 485104},  {0.985, 14896, 1.0, 104},
        {0.986, 14896, 2.0, 999104},  // this second's moment has just gone
        {0.9999, 0, 1.0, 100},       {-0.25, 1000, 0.0, 249000},
    };
    for (const auto& c : cases) {
        const SecondAim aim = AimAtNextSecond(At(c.now), microseconds{c.leadUs});
        EXPECT_DOUBLE_EQ(SecondsFromBase(aim.second), c.second) << c.now;
        EXPECT_NEAR(static_cast<double>(aim.wait.count()), static_cast<double>(c.waitUs), 1.0)
            << c.now;
    }
}

// A wall clock that only moves when the command pauses, with steps the test scripts in.
class ScriptedWallClock : public ::testing::Test {
  protected:
    void SetUp() override {
        SetNowSource([this] { return now_; });
    }
    void TearDown() override { SetNowSource({}); }

    TDateTime Wait(microseconds lead) {
        return WaitForNextSecond(lead, [this](microseconds d) {
            pauses_.push_back(d);
            now_ += static_cast<double>(d.count()) / UsPerDay;
            if (pauses_.size() == 1) now_ += stepAfterFirstPause_ / 86400.0;
            ASSERT_LT(pauses_.size(), 10u) << "the wait does not end";
        });
    }

    TDateTime now_ = At(0.3);
    double stepAfterFirstPause_ = 0;  // seconds the wall clock jumps during the first pause
    std::vector<microseconds> pauses_;
};

TEST_F(ScriptedWallClock, WaitsOnceForTheAimedMoment) {
    EXPECT_DOUBLE_EQ(SecondsFromBase(Wait(microseconds{14896})), 1.0);
    ASSERT_EQ(pauses_.size(), 1u);
    EXPECT_EQ(pauses_[0].count(), 685104);
}

TEST_F(ScriptedWallClock, AClockSteppedForwardReAimsAtTheSecondAfterItsNewTime) {
    stepAfterFirstPause_ = 5.5;
    EXPECT_DOUBLE_EQ(SecondsFromBase(Wait(microseconds{14896})), 7.0);
    ASSERT_EQ(pauses_.size(), 2u);
    EXPECT_NEAR(static_cast<double>(pauses_[1].count()), 500000.0, 1.0);  // day-fraction rounding
}

TEST_F(ScriptedWallClock, APauseThatEndsALittleLateWritesAtOnce) {
    stepAfterFirstPause_ = 0.08;  // a busy machine's late wake-up, not a step
    EXPECT_DOUBLE_EQ(SecondsFromBase(Wait(microseconds{14896})), 1.0);
    EXPECT_EQ(pauses_.size(), 1u);
}

TEST_F(ScriptedWallClock, AClockSteppedBackReAimsAtTheSecondAfterItsNewTime) {
    stepAfterFirstPause_ = -3600.5;  // an hour and a half second back
    const TDateTime second = Wait(microseconds{14896});
    EXPECT_DOUBLE_EQ(SecondsFromBase(second), -3599.0);
    EXPECT_LE(pauses_.size(), 3u);
}

TEST(SecondAlignment, AClockThatStandsStillDoesNotHoldTheWaitUp) {
    SetNowSource([] { return At(0.2); });
    int pauses = 0;
    const TDateTime second =
        WaitForNextSecond(microseconds{1000}, [&pauses](microseconds) { ++pauses; });
    SetNowSource({});
    EXPECT_DOUBLE_EQ(SecondsFromBase(second), 1.0);
    EXPECT_EQ(pauses, 1);
}

TEST(SecondAlignment, AClockThatKeepsSteppingDoesNotHoldTheWaitUp) {
    TDateTime now = At(0.2);
    SetNowSource([&now] { return now += 10.0 / 86400.0; });  // ten seconds on at every look
    int pauses = 0;
    const TDateTime second =
        WaitForNextSecond(microseconds{1000}, [&pauses](microseconds) { ++pauses; });
    SetNowSource({});
    EXPECT_EQ(pauses, 0);
    EXPECT_DOUBLE_EQ(second, now) << "written at once, as the clock reads";
}

}  // namespace
}  // namespace ks
