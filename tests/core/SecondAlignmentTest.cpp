/*
 * Drives AimAtNextSecond, WaitForNextSecond and OnWholeSecond with wall clocks the tests control,
 * so nothing really sleeps. Moments are written as seconds from Base, itself a whole second, so a
 * whole offset is a whole second too; At and SecondsFromBase convert between the two. In the
 * ScriptedWallClock tests the pause function moves the same clock that the wait reads, by the
 * length of the pause plus the step the test set.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "time/Clocks.h"
#include "time/SecondAlignment.h"

namespace ks {
namespace {

using std::chrono::microseconds;

// 2021-04-27 15:30:45.000
const WallMoment Base =
    WallMoment{std::chrono::sys_days{std::chrono::year{2021} / std::chrono::April / 27}} +
    std::chrono::hours{15} + std::chrono::minutes{30} + std::chrono::seconds{45};

// Rounds rather than truncates: 0.986 has no exact double, and cutting off the fraction could land
// a microsecond short.
WallMoment At(double secondsFromBase) {
    return Base + std::chrono::round<microseconds>(std::chrono::duration<double>(secondsFromBase));
}

double SecondsFromBase(WallMoment t) {
    return std::chrono::duration<double>(t - Base).count();
}

// A wall clock that shows what the test tells it.
class SetWallClock final : public WallClock {
  public:
    explicit SetWallClock(WallMoment now) : now_(now) {}
    // The hook gets now_ itself by reference and may move it from inside this const call, so now_
    // has to be mutable.
    WallMoment Now() const override { return onLook_ ? onLook_(now_) : now_; }
    mutable WallMoment now_;
    // Moves the clock at every look, for a clock that keeps stepping.
    std::function<WallMoment(WallMoment&)> onLook_;
};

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
    // The wait ends the lead before the aimed second. At 0.985 with a lead of 14896 us, 1000000 -
    // 14896 - 985000 = 104 us are left. At 0.986 that moment went by 896 us ago, so the aim is 2.0
    // and the wait 2000000 - 14896 - 986000 = 999104 us.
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
    WallMoment Wait(microseconds lead) {
        return WaitForNextSecond(clock_, lead, [this](microseconds d) {
            pauses_.push_back(d);
            clock_.now_ += d;
            if (pauses_.size() == 1) {
                clock_.now_ += std::chrono::duration_cast<microseconds>(
                    std::chrono::duration<double>(stepAfterFirstPause_));
            }
            ASSERT_LT(pauses_.size(), 10u) << "the wait does not end";
        });
    }

    SetWallClock clock_{At(0.3)};
    double stepAfterFirstPause_ = 0;  // seconds the wall clock jumps during the first pause
    std::vector<microseconds> pauses_;
};

TEST_F(ScriptedWallClock, WaitsOnceForTheAimedMoment) {
    EXPECT_DOUBLE_EQ(SecondsFromBase(Wait(microseconds{14896})), 1.0);
    ASSERT_EQ(pauses_.size(), 1u);
    EXPECT_EQ(pauses_[0].count(), 685104);
}

TEST_F(ScriptedWallClock, AClockSteppedForwardReAimsAtTheSecondAfterItsNewTime) {
    // The first pause ends at 0.985104 + 5.5 = 6.485104. Adding the lead gives 6.5, so the next
    // aim is 7.0, another 0.5 s away.
    stepAfterFirstPause_ = 5.5;
    EXPECT_DOUBLE_EQ(SecondsFromBase(Wait(microseconds{14896})), 7.0);
    ASSERT_EQ(pauses_.size(), 2u);
    EXPECT_EQ(pauses_[1].count(), 500000);
}

TEST_F(ScriptedWallClock, APauseThatEndsALittleLateWritesAtOnce) {
    stepAfterFirstPause_ = 0.08;  // a busy machine's late wake-up, not a step
    EXPECT_DOUBLE_EQ(SecondsFromBase(Wait(microseconds{14896})), 1.0);
    EXPECT_EQ(pauses_.size(), 1u);
}

TEST_F(ScriptedWallClock, AClockSteppedBackReAimsAtTheSecondAfterItsNewTime) {
    // The clock then reads -3599.514896, so the next second with its lead still ahead is -3599.0;
    // holding on to the old aim would mean waiting an hour.
    stepAfterFirstPause_ = -3600.5;  // an hour and a half second back
    const WallMoment second = Wait(microseconds{14896});
    EXPECT_DOUBLE_EQ(SecondsFromBase(second), -3599.0);
    EXPECT_LE(pauses_.size(), 3u);
}

// The pause leaves the clock at 0.2, so the wait has to return its aim without the clock ever
// reaching it.
TEST(SecondAlignment, AClockThatStandsStillDoesNotHoldTheWaitUp) {
    const SetWallClock clock{At(0.2)};
    int pauses = 0;
    const WallMoment second =
        WaitForNextSecond(clock, microseconds{1000}, [&pauses](microseconds) { ++pauses; });
    EXPECT_DOUBLE_EQ(SecondsFromBase(second), 1.0);
    EXPECT_EQ(pauses, 1);
}

TEST(SecondAlignment, AClockThatKeepsSteppingDoesNotHoldTheWaitUp) {
    SetWallClock clock{At(0.2)};
    // Ten seconds on at every look.
    clock.onLook_ = [](WallMoment& now) { return now += std::chrono::seconds{10}; };
    int pauses = 0;
    // The clock reads 10.2, 20.2 and so on, so the result here is a plain reading and not a whole
    // second.
    const WallMoment second =
        WaitForNextSecond(clock, microseconds{1000}, [&pauses](microseconds) { ++pauses; });
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(second, clock.now_) << "written at once, as the clock reads";
}

TEST(SecondAlignment, OnlyAWholeSecondIsOnAWholeSecond) {
    EXPECT_TRUE(OnWholeSecond(At(1.0)));
    EXPECT_FALSE(OnWholeSecond(At(1.000001)));
    EXPECT_FALSE(OnWholeSecond(At(0.999999)));
}

}  // namespace
}  // namespace ks
