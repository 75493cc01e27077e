/*
 * Runs the set-time command through RunSetTime and checks what the user is asked, which frames
 * reach the instrument and what is left behind afterwards. A run asks for confirmation, opens the
 * port, writes the time word to the clock registers and, only if that succeeds, writes the same
 * word to the last-setting registers. The recording host supplies the answers and logs dialogs and
 * steps in order, so answers and hooks must be in place before the run. Cases that hinge on a
 * deadline use the in-memory line, whose time is simulated; two others set up a pseudo-terminal or
 * a missing port themselves.
 */
#include <chrono>
#include <thread>

#include "CommandFixture.h"
#include "commands/SetTimeCommand.h"
#include "modbus/ReplyGather.h"
#include "platform/ConfigPaths.h"
#include "time/WallTime.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::At;

class SetTimeTest : public test::CommandFixture {
  protected:
    // One dialog and one gauge hiding mark success; a failed write or a port that does not open
    // adds a second of each.
    const std::vector<std::string> successSteps{"dialog", "hide gauge", "disable", "enable",
                                                "focus"};
};

TEST_F(SetTimeTest, WritesTheSameWordToTheClockAndToTheLastSetting) {
    // The word goes out low byte first: AD F7 F4 54 is 0x54F4F7AD. Its low six bits are the
    // second, 45, because 44.900 is aligned up; above them come minute 30 and hour 15. The two
    // frames of a case differ only in the register, 0E E0 or 04 1A, and so in the CRC.
    struct Case {
        int address;
        const char* clockWrite;
        const char* lastSettingWrite;
    } const cases[] = {
        {1, "01 10 0E E0 00 02 04 AD F7 F4 54 67 E6", "01 10 04 1A 00 02 04 AD F7 F4 54 96 7D"},
        {254, "FE 10 0E E0 00 02 04 AD F7 F4 54 54 F1", "FE 10 04 1A 00 02 04 AD F7 F4 54 A5 6A"},
    };
    for (const Case& c : cases) {
        StartInstrument(c.address);
        // Aligned, the write carries the second that is about to begin.
        FixClock(At(2021, 4, 27, 15, 30, 44, 900));
        ResetHost();
        host.deviceNumber = c.address;

        const SetTimeOutcome outcome = RunSetTime(link, host);

        EXPECT_TRUE(outcome.completed);
        EXPECT_EQ(ReceivedHex(), (std::vector<std::string>{c.clockWrite, c.lastSettingWrite}));
        EXPECT_EQ(host.dialogs.size(), 1u);  // the confirmation only
        EXPECT_EQ(host.dialogs[0].text, "Установить текущее время ?");
        EXPECT_EQ(host.dialogs[0].kind, DialogKind::Confirmation);
        EXPECT_EQ(host.dialogs[0].buttons, ButtonYes | ButtonNo);
        EXPECT_EQ(host.steps, successSteps);
        // The requested ports are a bit mask by zero-based index, so COM1 would be bit 0. Equality
        // also proves that no other port was asked for.
        EXPECT_EQ(link.Ports().Requested(), 1u << (Com - 1));
        sim->WithInstrument([](sim::Instrument& instrument) {
            EXPECT_EQ(instrument.LastSettingWord(), 0x54F4F7ADu);
        });
        ExpectResourcesReleased();
        sim->Stop();
    }
}

TEST_F(SetTimeTest, TheClockIsSetToTheComputersTime) {
    StartInstrument();
    const SetTimeOutcome outcome = RunSetTime(link, host);
    ASSERT_TRUE(outcome.completed);
    sim->WithInstrument([&](sim::Instrument& instrument) {
        EXPECT_EQ(instrument.LastSettingWord(), DeviceTimeWordFromBytes(outcome.word.data()));
        const auto clock = instrument.ClockTime();
        ASSERT_TRUE(clock.has_value());
        // Times are in days, so 2.0 / 86400 allows two seconds for the whole-second word and the
        // time the run takes.
        EXPECT_NEAR(*clock, LocalDateTimeNow(), 2.0 / 86400);
    });
}

TEST_F(SetTimeTest, AComputerClockBefore2000WritesTheNotSetWord) {
    StartInstrument();
    FixClock(At(1999, 12, 31, 23, 59, 58, 900));
    EXPECT_TRUE(RunSetTime(link, host).completed);
    const auto frames = ReceivedHex();
    ASSERT_EQ(frames.size(), 2u);
    // Thirty-two characters are the first eleven bytes, up to the end of the word; the CRC is left
    // out.
    EXPECT_EQ(frames[0].substr(0, 32), "01 10 0E E0 00 02 04 FF FF FF FF");
    EXPECT_EQ(frames[1].substr(0, 32), "01 10 04 1A 00 02 04 FF FF FF FF");
}

// The computer's clock is what every instrument is set from: where the system says it is not
// kept, or kept only roughly, the question says so above itself; the answer still decides.
TEST_F(SetTimeTest, TheQuestionNamesADoubtfulComputerClock) {
    using os::ClockSyncState;
    // The cases fix where the warning starts: an error of 100 ms passes unmentioned, 250.4 ms is
    // named as 250, and an unknown state adds nothing. An unsynchronised clock gets its own
    // sentence, the same with or without an error figure.
    struct Case {
        HostClockState clock;
        const char* question;
    } const cases[] = {
        {{ClockSyncState::Synchronised, 5.0}, "Установить текущее время ?"},
        {{ClockSyncState::Synchronised, 100.0}, "Установить текущее время ?"},
        {{ClockSyncState::Unknown, std::nullopt}, "Установить текущее время ?"},
        {{ClockSyncState::Synchronised, 250.4},
         "Погрешность часов компьютера до 250 мс.\rУстановить текущее время ?"},
        {{ClockSyncState::Unsynchronised, 16000.0},
         "Часы компьютера не синхронизированы: время прибора будет неточным.\rУстановить текущее "
         "время ?"},
        {{ClockSyncState::Unsynchronised, std::nullopt},
         "Часы компьютера не синхронизированы: время прибора будет неточным.\rУстановить текущее "
         "время ?"},
    };
    for (const Case& c : cases) {
        for (DialogResult answer : {DialogResult::No, DialogResult::Yes}) {
            StartMemoryInstrument();
            test::FixedHostClock::Set(c.clock);
            ResetHost();
            host.answers = {answer};
            // Without alignment the run does not wait for the next second to begin, which matters
            // to none of these checks.
            const SetTimeOutcome outcome =
                RunSetTime(link, host, SetTimeOptions{.alignToSecond = false});
            ASSERT_EQ(host.dialogs.size(), 1u);
            EXPECT_EQ(host.dialogs[0].text, c.question);
            EXPECT_EQ(outcome.completed, answer == DialogResult::Yes) << c.question;
            EXPECT_EQ(outcome.hostClock.sync, c.clock.sync);
            EXPECT_EQ(outcome.hostClock.estimatedErrorMs, c.clock.estimatedErrorMs);
            EXPECT_EQ(ReceivedHex().size(), answer == DialogResult::Yes ? 2u : 0u);
        }
    }
}

// A caller that asked the system already is not given a second answer.
TEST_F(SetTimeTest, TheComputerClockAskedBeforeIsTheOneUsed) {
    StartMemoryInstrument();
    // The system source is made to disagree with the state passed in the options: if the command
    // asked again, the question would carry the warning.
    test::FixedHostClock::Set(test::UnsynchronisedHostClock);
    const SetTimeOutcome outcome = RunSetTime(
        link, host,
        SetTimeOptions{.alignToSecond = false, .hostClock = test::SynchronisedHostClock});
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(host.dialogs.at(0).text, "Установить текущее время ?");
    EXPECT_EQ(outcome.hostClock.sync, os::ClockSyncState::Synchronised);
}

TEST_F(SetTimeTest, DecliningSendsNothingAndOpensNothing) {
    StartInstrument();
    // Anything but Yes counts as a refusal, including a dialog closed without a choice.
    for (DialogResult answer : {DialogResult::No, DialogResult::Cancel, DialogResult::None}) {
        ResetHost();
        host.answers = {answer};
        host.onDialog = [](const test::RecordingHost::Dialog& d) { EXPECT_FALSE(d.portOpen); };
        EXPECT_FALSE(RunSetTime(link, host).completed);
        EXPECT_EQ(host.steps, std::vector<std::string>{"dialog"});
        EXPECT_EQ(link.Ports().Requested(), 0u);
    }
    // The absence of frames means something only after a stray one would have had time to arrive.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(ReceivedHex().empty());
    ExpectResourcesReleased();
}

TEST_F(SetTimeTest, AFailedClockWriteSkipsTheSecondWrite) {
    struct Case {
        const char* what;
        std::function<void(test::MemoryInstrument&)> fault;
        bool waitsOutTheDeadline;
    } const cases[] = {
        {"no instrument answers", [](test::MemoryInstrument& s) { s.SetSilent(true); }, true},
        // A refusal is whole at five bytes: nothing more is waited for.
        {"an exception reply", [](test::MemoryInstrument& s) { s.SetExceptionReply(0x04); }, false},
        {"a corrupt reply", [](test::MemoryInstrument& s) { s.SetCorruptCrc(true); }, false},
    };
    for (const Case& c : cases) {
        StartMemoryInstrument();
        c.fault(*memory);
        ResetHost();
        MonotonicClock::time_point errorShownAt{};
        host.onDialog = [&](const test::RecordingHost::Dialog& d) {
            // The hook also runs for the confirmation, when the port is not open yet.
            if (d.kind != DialogKind::Error) return;
            errorShownAt = memory->Line().Clock().Now();
            // Shown while the port is still open, before anything is released.
            EXPECT_TRUE(d.portOpen) << c.what;
            EXPECT_TRUE(d.ioContextExists) << c.what;
        };
        // Both instants are read from the line's simulated clock, so the silent case can demand an
        // exact duration; alignment is off to keep the wait for a second out of it.
        const auto start = memory->Line().Clock().Now();
        EXPECT_FALSE(RunSetTime(link, host, SetTimeOptions{.alignToSecond = false}).completed)
            << c.what;
        EXPECT_EQ(host.Errors(), std::vector<std::string>{"Ошибка записи даты."}) << c.what;
        EXPECT_EQ(host.dialogs.back().buttons, ButtonCancel);
        // A silent instrument's request is still recorded, so one frame means neither a retry nor
        // the last-setting write.
        EXPECT_EQ(ReceivedHex().size(), 1u) << c.what;
        EXPECT_EQ(host.steps, (std::vector<std::string>{"dialog", "hide gauge", "disable", "dialog",
                                                        "enable", "hide gauge", "focus"}))
            << c.what;
        if (c.waitsOutTheDeadline) {
            // After the first request's wait on the line just opened.
            const auto fresh =
                std::chrono::ceil<std::chrono::milliseconds>(FreshLineQuiet(host.baud));
            EXPECT_EQ(errorShownAt - start, 1728ms + fresh) << c.what;
        } else {
            EXPECT_LT(errorShownAt - start, 100ms) << c.what;
        }
        ExpectResourcesReleased();
    }
}

TEST_F(SetTimeTest, AFailedLastSettingWriteLeavesTheClockSet) {
    StartMemoryInstrument();
    FixClock(At(2021, 4, 27, 15, 30, 44, 900));
    // Counted from now, request 1 is answered normally and request 2 meets the silence.
    memory->SetFaultFromRequest(2);
    memory->SetSilent(true);
    const SetTimeOutcome outcome = RunSetTime(link, host);
    EXPECT_TRUE(outcome.clockSet);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(host.Errors(),
              std::vector<std::string>{
                  "Дополнительная информация для коррекции хода часов не установлена."});
    EXPECT_EQ(ReceivedHex().size(), 2u);
    memory->WithInstrument([](sim::Instrument& instrument) {
        // The shift drops the six bits of seconds, which may have moved past 45, and compares the
        // minute and everything above it.
        EXPECT_EQ(instrument.ClockWord() >> 6, 0x54F4F7ADu >> 6);  // set, and running on
        // The silent instrument drops the request before its registers are touched, so the word is
        // not stored.
        EXPECT_NE(instrument.LastSettingWord(), 0x54F4F7ADu);
    });
    ExpectResourcesReleased();
}

TEST_F(SetTimeTest, AReplyWithTheExceptionBitFailsEvenWithAGoodCrc) {
    test::PtyMaster line;
    line.LinkAs(Com);
    // Counted once the test's own terminal is open, so that its descriptors belong to the
    // baseline.
    descriptorsBefore_ = test::OpenDescriptorCount();
    // RunSetTime blocks until it has a reply, so the instrument's side needs its own thread. It
    // takes the 13 bytes of the clock write (7 of header, 4 of word, 2 of CRC) and answers with a
    // frame laid out like a normal acknowledgement, except that function 10 has become 90.
    std::thread instrument([&] {
        line.Read(13, 3000ms);
        line.WriteReply(13, test::Hex("01 90 0E E0 00 02 43 08"), host.baud);
    });
    FixClock(At(2021, 4, 27, 15, 30, 44, 900));  // a short wait for the second
    EXPECT_FALSE(RunSetTime(link, host).completed);
    instrument.join();
    EXPECT_EQ(host.Errors(), std::vector<std::string>{"Ошибка записи даты."});
    ExpectResourcesReleased();
}

TEST_F(SetTimeTest, APortThatCannotBeOpenedIsReportedInTheWordsOfItsStatus) {
    host.portIndex = 10;  // COM11: nothing there
    std::filesystem::create_directories(os::PortsFolder());
    // The link's target does not exist, so COM11 has an entry that fails to open.
    std::filesystem::create_symlink(home_ + "/no-such-device", os::PortsFolder() + "/COM11");
    host.onDialog = [](const test::RecordingHost::Dialog& d) {
        EXPECT_FALSE(d.ioContextExists);
        EXPECT_FALSE(d.portOpen);
    };
    EXPECT_FALSE(RunSetTime(link, host).completed);
    EXPECT_EQ(host.Errors(), std::vector<std::string>{"Нельзя открыть   COM-порт"});
    // The error comes last here, after the window is enabled again; after a failed write it is
    // shown before that, with the port still open.
    EXPECT_EQ(host.steps, (std::vector<std::string>{"dialog", "hide gauge", "disable", "enable",
                                                    "hide gauge", "focus", "dialog"}));
    EXPECT_EQ(link.Ports().Record(10).status, StatusCannotOpenPort);
    ExpectResourcesReleased();
}

}  // namespace
}  // namespace ks
