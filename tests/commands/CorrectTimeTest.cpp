/*
 * Runs the clock correction command from its first read to its last window step, and compares the
 * dialogs, the request frames, the outcome and the correction code left in the instrument. Most
 * cases fix the computer's clock and load the instrument's clock, last setting and correction
 * register, run the command once, then read back what the host and the line recorded. The
 * instrument is a simulator on a linked port, one behind an in-memory line, or a thread sending
 * scripted replies. An instrument has to be started before its state is loaded, and the host reset
 * before its answers or hooks are set. Where a test loops over cases, the host is fresh for each,
 * so no dialog or step carries over.
 */
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "CommandFixture.h"
#include "FixedHostClock.h"
#include "LocalNow.h"
#include "LocalTimes.h"
#include "commands/CorrectTimeCommand.h"
#include "modbus/ModbusCrc.h"
#include "modbus/ModbusExchange.h"
#include "platform/ConfigPaths.h"
#include "text/HostClockText.h"

namespace ks {
namespace {

using namespace std::chrono_literals;

using ks::test::At;

// Goes through the packed byte form, so the word is built from the same layout the instrument
// sends. It resolves whole seconds only, which is why fractions of a second are put into the
// computer's time and not into this one.
DeviceTimeWord WordOf(TDateTime t) {
    const DeviceTimeBytes b = PackDeviceTime(t);
    return DeviceTimeWordFromBytes(b.data());
}

// TDateTime counts days, so a shift in seconds is divided by this first: 8.64 s is 0.0001 of a
// day.
constexpr double SecondsPerDay = 86400.0;

// Reads three registers from 0x0EE0: two hold the clock and the third, 0x0EE2, the correction
// code. One request therefore brings both, and a bad clock or a bad code can be refused before a
// second request is sent.
const char* const ClockRead = "01 03 0E E0 00 03 06 D5";
// Reads the two registers from 0x041A that hold the time of the last setting. It is the second
// request, sent only once the clock and the code have been accepted.
const char* const LastSettingRead = "01 03 04 1A 00 02 E4 FC";

// The computer's clock fixed at `now`; the instrument's clock standing at `clock`, last set at
// `setting`, with `correctionRegister` in 0x0EE2.
struct InstrumentState {
    TDateTime now;
    // Raw words rather than times, so that a case can also hold unset values and dates that do not
    // exist.
    DeviceTimeWord clock;
    DeviceTimeWord setting;
    std::uint16_t correctionRegister;
};

// Adds to the fixture a way to load one instrument state and read the code back, whichever
// simulated instrument is running, and the window steps expected of the two usual endings.
class CorrectTimeTest : public test::CommandFixture {
  protected:
    // Needs an instrument already started: with neither one present, the last branch would go
    // through a null pointer.
    void Prepare(const InstrumentState& state) {
        // The time is captured by value because the source stays installed after this call returns
        // and may outlive the state passed in. TearDown removes it.
        test::SetLocalNowSource([t = state.now] { return t; });
        const auto prepare = [&](sim::Instrument& instrument) {
            instrument.SetCorrectionRegisterValue(state.correctionRegister);
            instrument.SetClockWord(state.clock);
            instrument.SetLastSettingWord(state.setting);
        };
        // The in-memory instrument takes precedence when it exists, the same choice ReceivedHex()
        // makes, so the state is loaded into the instrument whose frames are checked.
        if (memory) {
            memory->WithInstrument(prepare);
        } else {
            sim->WithInstrument(prepare);
        }
    }

    // A typical case: the clock 12.34 s ahead after a little over 32 days, code 34 in force.
    InstrumentState TypicalInstrument() const {
        return {At(2021, 3, 5, 14, 6, 56, 660), WordOf(At(2021, 3, 5, 14, 7, 9)),
                WordOf(At(2021, 2, 1, 10, 0, 0)), 34};
    }

    // Uses the default speed, the one a server started earlier in the test was given. Call it
    // before setting answers or onDialog, since it replaces the whole host.
    void FreshHost() { ResetHost(); }

    int InstrumentCode() {
        const auto code = [](sim::Instrument& instrument) { return instrument.CorrectionCode(); };
        return memory ? memory->WithInstrument(code) : sim->WithInstrument(code);
    }

    // The report's line that begins with `start`.
    static std::string ReportLine(const std::string& report, const std::string& start) {
        // Walks the report line by line, lines being parted by a bare carriage return. The last
        // line has none, so the failed search is cut back to the report's size. Stepping past that
        // line puts the position at size + 1 and ends the loop before compare() could throw for a
        // position out of range. A line that is not found gives an empty string, which then fails
        // the comparison in the test.
        std::size_t from = 0;
        while (from <= report.size()) {
            const std::size_t end = std::min(report.find('\r', from), report.size());
            if (report.compare(from, start.size(), start) == 0) {
                return report.substr(from, end - from);
            }
            from = end + 1;
        }
        return {};
    }

    // One dialog, shown while the window is disabled. A confirmed write adds a second dialog in
    // the middle, so those tests spell out their own list.
    const std::vector<std::string> normalEnding{"hide gauge", "disable", "dialog", "enable",
                                                "focus"};
    // Differs from the normal ending in hiding the gauge a second time, after the window is
    // enabled again. This tells a failed read or a refusal from a question answered with No.
    const std::vector<std::string> errorEnding{"hide gauge", "disable",    "dialog",
                                               "enable",     "hide gauge", "focus"};
};

// The figures follow from the typical state: 12.34 s gained over 2,779,629 s is 4.44 ppm, nearest
// to code 1 at 4.34 ppm. Code 34 in force stands for -8.68 ppm, so the clock's own rate is 4.44 -
// 8.68 = -4.24 ppm, and the code nearest to that is 33, at -4.34 ppm.
TEST_F(CorrectTimeTest, ReportsATypicalDriftAndWritesOnlyOnYes) {
    const std::string report =
        "Справочная информация.\r"
        "\r"
        "Время в приборе: 05.03.2021  14:07:09\r"
        "Последняя коррекция времени была: 01.02.2021  10:00:00\r"
        "Разность хода часов: 12.34сек.   (часы в приборе опережают)\r"
        "Текущий установленный коэффициент: 34\r"
        "Текущее смещение: 1 (4.44 ppm)\r"
        "Новый коэффициент: 33\r"
        "Записать?";
    struct Case {
        DialogResult answer;
        std::uint16_t correctionRegister;  // its high byte is no part of the code
        bool written;
    } const cases[] = {
        {DialogResult::No, 0x0022, false},
        {DialogResult::None, 0x0022, false},  // the box closed without an answer
        {DialogResult::Yes, 0x0022, true},
        {DialogResult::Yes, 0x5A22, true},
    };
    StartInstrument();
    for (const Case& c : cases) {
        const auto what = ::testing::Message() << "answer " << static_cast<int>(c.answer)
                                               << ", register " << c.correctionRegister;
        InstrumentState state = TypicalInstrument();
        state.correctionRegister = c.correctionRegister;
        Prepare(state);
        FreshHost();
        host.answers = {c.answer};
        // The server runs on through all the cases, so its log is emptied to leave only this run's
        // requests in ReceivedHex().
        sim->ClearLog();

        const CorrectTimeOutcome outcome = RunCorrectTime(link, host);

        ASSERT_GE(host.dialogs.size(), 1u) << what;
        EXPECT_EQ(host.dialogs[0].text, report) << what;
        EXPECT_EQ(host.dialogs[0].kind, DialogKind::Information) << what;
        EXPECT_EQ(host.dialogs[0].buttons, ButtonYes | ButtonNo) << what;
        EXPECT_TRUE(host.dialogs[0].portOpen) << what;
        EXPECT_TRUE(host.Errors().empty()) << what;
        // The requested ports form a bit mask indexed from zero, so COM6 is bit 5.
        EXPECT_EQ(link.Ports().Requested(), 1u << (Com - 1)) << what;
        EXPECT_EQ(outcome.written, c.written) << what;
        if (c.written) {
            // The value written is 0x0021, code 33, also when the register held 0x5A22: the old
            // high byte is not carried over.
            EXPECT_EQ(ReceivedHex(), (std::vector<std::string>{ClockRead, LastSettingRead,
                                                               "01 10 0E E2 00 01 02 00 21 9E 0A"}))
                << what;
            ASSERT_EQ(host.dialogs.size(), 2u) << what;
            EXPECT_EQ(host.dialogs[1].text, "Запись параметра прошла успешно.") << what;
            EXPECT_EQ(host.dialogs[1].kind, DialogKind::Information) << what;
            EXPECT_EQ(host.dialogs[1].buttons, ButtonOK) << what;
            EXPECT_TRUE(host.dialogs[1].portOpen) << what;
            // Question and confirmation fall within one disabled spell of the window; it is not
            // enabled between them.
            EXPECT_EQ(host.steps, (std::vector<std::string>{"hide gauge", "disable", "dialog",
                                                            "dialog", "enable", "focus"}))
                << what;
            EXPECT_EQ(InstrumentCode(), 33) << what;
        } else {
            EXPECT_EQ(ReceivedHex(), (std::vector<std::string>{ClockRead, LastSettingRead}))
                << what;
            EXPECT_EQ(host.steps, normalEnding) << what;
            EXPECT_EQ(InstrumentCode(), 34) << what;
        }
        ExpectResourcesReleased();
    }
}

// The drift is measured against the computer's clock: where nothing keeps that clock, the report
// says so in a line above itself and offers No first; the report itself is as it was, and Yes
// still writes.
TEST_F(CorrectTimeTest, ADoubtfulComputerClockIsNamedAboveTheReport) {
    StartInstrument();
    for (const DialogResult answer : {DialogResult::No, DialogResult::Yes}) {
        Prepare(TypicalInstrument());
        FreshHost();
        host.answers = {answer};
        test::FixedHostClock::Set(test::UnsynchronisedHostClock);
        const CorrectTimeOutcome outcome = RunCorrectTime(link, host);
        // Restored straight after the run, ahead of the ASSERT that could leave the test early.
        test::FixedHostClock::Set(test::SynchronisedHostClock);
        ASSERT_GE(host.dialogs.size(), 1u);
        // The warning belongs to the dialog only: outcome.report stays without it, so the report
        // can be compared on its own.
        EXPECT_EQ(host.dialogs[0].text,
                  std::string(HostClockUnsynchronisedText) + "\r" + outcome.report);
        // A search from the end limited to position 0 can match only at the start, which makes
        // this a prefix check.
        EXPECT_EQ(outcome.report.rfind("Справочная информация.\r", 0), 0u) << outcome.report;
        EXPECT_EQ(host.dialogs[0].buttons, ButtonYes | ButtonNo | ButtonDefaultNo);
        EXPECT_EQ(outcome.written, answer == DialogResult::Yes);
        EXPECT_EQ(outcome.hostClock.sync, os::ClockSyncState::Unsynchronised);
    }
}

// Codes 1 to 31 counter a fast clock in steps of 4.34 ppm, and 33 to 63 a slow one by the same
// steps. The new code comes from the measured drift plus what the code in force already cancels.
// With 86.4 s in 10 days and code 20, that is 100 + 86.80 = 186.80 ppm, past the 134.54 ppm of
// code 31, so 31 is taken, while the drift alone is still shown as code 23.
TEST_F(CorrectTimeTest, DriftAndCodesAcrossTheScale) {
    // The clock stands at a whole second; the computer's clock is `ahead` seconds behind it and
    // the last setting `elapsedDays` before it.
    const TDateTime clock = At(2022, 6, 15, 12, 0, 0);
    struct Case {
        // Positive when the instrument is ahead. Zero is worded as behind, since only a difference
        // above zero counts as ahead.
        double aheadSeconds;
        // Counted back from the instrument's clock, not the computer's. The last case shows the
        // difference: 0.5 s over the instrument's 1 s is about 500,000 ppm, whereas the computer's
        // clock has only 0.5 s since the setting.
        double elapsedDays;
        int currentCode;
        const char* differenceLine;
        const char* offsetLine;
        int newCode;
    } const cases[] = {
        {432, 10, 0, "Разность хода часов: 432.00сек.   (часы в приборе опережают)",
         "Текущее смещение: 31 (500.00 ppm)", 31},
        {-432, 10, 0, "Разность хода часов: -432.00сек.   (часы в приборе отстают)",
         "Текущее смещение: 63 (-500.00 ppm)", 63},
        // the new code saturates too
        {86.4, 10, 20, "Разность хода часов: 86.40сек.   (часы в приборе опережают)",
         "Текущее смещение: 23 (100.00 ppm)", 31},
        {-86.4, 10, 52, "Разность хода часов: -86.40сек.   (часы в приборе отстают)",
         "Текущее смещение: 55 (-100.00 ppm)", 63},
        // a slow clock pulls a fast code back
        {-8.64, 10, 3, "Разность хода часов: -8.64сек.   (часы в приборе отстают)",
         "Текущее смещение: 34 (-10.00 ppm)", 1},
        // 32 stands for no correction, like 0
        {8.64, 10, 32, "Разность хода часов: 8.64сек.   (часы в приборе опережают)",
         "Текущее смещение: 2 (10.00 ppm)", 2},
        // inside the zero band nothing moves
        {0.864, 10, 0, "Разность хода часов: 0.86сек.   (часы в приборе опережают)",
         "Текущее смещение: 0 (1.00 ppm)", 0},
        {0, 10, 0, "Разность хода часов: 0.00сек.   (часы в приборе отстают)",
         "Текущее смещение: 0 (0.00 ppm)", 0},
        {-0.004, 10, 0, "Разность хода часов: -0.00сек.   (часы в приборе отстают)",
         "Текущее смещение: 0 (-0.00 ppm)", 0},
        // one second of measuring is enough; days held as doubles resolve that second only to
        // a few parts in ten million
        {0.5, 1.0 / SecondsPerDay, 0, "Разность хода часов: 0.50сек.   (часы в приборе опережают)",
         "Текущее смещение: 31 (499999.69 ppm)", 31},
    };
    StartInstrument();
    for (const Case& c : cases) {
        const auto what = ::testing::Message() << c.aheadSeconds << " s over " << c.elapsedDays
                                               << " days, code " << c.currentCode;
        // For the case of -8.64 s the computer's time is put 8.64 s after the instrument's, giving
        // -10 ppm over 10 days. Code 3 in force adds 13.02 ppm, and the 3.02 ppm left lies within
        // code 1's band, 2.17 to 6.51 ppm.
        Prepare({clock - c.aheadSeconds / SecondsPerDay, WordOf(clock),
                 WordOf(clock - c.elapsedDays), static_cast<std::uint16_t>(c.currentCode)});
        FreshHost();
        host.answers = {DialogResult::No};

        const CorrectTimeOutcome outcome = RunCorrectTime(link, host);

        ASSERT_TRUE(outcome.reported) << what;
        EXPECT_EQ(ReportLine(outcome.report, "Разность"), c.differenceLine) << what;
        EXPECT_EQ(ReportLine(outcome.report, "Текущее смещение"), c.offsetLine) << what;
        EXPECT_EQ(ReportLine(outcome.report, "Текущий"),
                  "Текущий установленный коэффициент: " + std::to_string(c.currentCode))
            << what;
        EXPECT_EQ(ReportLine(outcome.report, "Новый"),
                  "Новый коэффициент: " + std::to_string(c.newCode))
            << what;
        EXPECT_EQ(outcome.newCode, c.newCode) << what;
        EXPECT_TRUE(std::isfinite(outcome.driftPpm)) << what;
    }
}

// Covers both reads with faults of the line, each worded by the read it hit. The in-memory line
// spares the test the real reply deadlines.
TEST_F(CorrectTimeTest, AFailedReadEndsInTheErrorEnding) {
    struct Case {
        const char* what;
        // Counted from 1: request 1 reads the clock and the code, request 2 the last setting.
        // Requests before this one are answered properly.
        int failingRequest;
        std::function<void(test::MemoryInstrument&)> fault;
        const char* message;
    } const cases[] = {
        {"no answer to the clock read", 1, [](test::MemoryInstrument& s) { s.SetSilent(true); },
         "Ошибка чтения даты."},
        {"a corrupt clock reply", 1, [](test::MemoryInstrument& s) { s.SetCorruptCrc(true); },
         "Ошибка чтения даты."},
        {"an exception reply to the last-setting read", 2,
         [](test::MemoryInstrument& s) { s.SetExceptionReply(0x02); },
         "Ошибка чтения справочной информации."},
        {"a corrupt last-setting reply", 2,
         [](test::MemoryInstrument& s) { s.SetCorruptCrc(true); },
         "Ошибка чтения справочной информации."},
    };
    for (const Case& c : cases) {
        // A new instrument for each case, so the fault set in the previous one is gone.
        StartMemoryInstrument();
        Prepare(TypicalInstrument());
        memory->SetFaultFromRequest(c.failingRequest);
        c.fault(*memory);
        FreshHost();
        // Set after FreshHost(), which would drop it. The hook sees the state at the moment the
        // dialog is shown, which the checks after the run can no longer see.
        host.onDialog = [&](const test::RecordingHost::Dialog& d) {
            // Worded while the port is still open; released only afterwards.
            EXPECT_TRUE(d.portOpen) << c.what;
            EXPECT_TRUE(d.ioContextExists) << c.what;
        };

        const CorrectTimeOutcome outcome = RunCorrectTime(link, host);

        EXPECT_FALSE(outcome.reported) << c.what;
        EXPECT_EQ(host.Errors(), std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(host.dialogs.size(), 1u) << c.what;  // no port status: it opened fine
        EXPECT_EQ(host.dialogs[0].buttons, ButtonCancel) << c.what;
        EXPECT_EQ(host.steps, errorEnding) << c.what;
        // The failing request is the last one: it is not sent again and no later request follows
        // it.
        EXPECT_EQ(ReceivedHex().size(), static_cast<std::size_t>(c.failingRequest)) << c.what;
        EXPECT_EQ(InstrumentCode(), 34) << c.what;
        ExpectResourcesReleased();
    }
}

// Both reads succeed and the instrument falls silent at the third request, the write. No answer is
// queued, and the host's reply to the question counts as Yes, as writeConfirmed shows. The failure
// replaces the confirmation dialog, and the window steps are those of a successful write, without
// the second hiding of the gauge.
TEST_F(CorrectTimeTest, AFailedWriteIsWordedAndEndsNormally) {
    StartMemoryInstrument();
    Prepare(TypicalInstrument());
    memory->SetFaultFromRequest(3);
    memory->SetSilent(true);

    const CorrectTimeOutcome outcome = RunCorrectTime(link, host);

    EXPECT_TRUE(outcome.writeConfirmed);
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(host.Errors(), std::vector<std::string>{"Ошибка записи параметра."});
    ASSERT_EQ(host.dialogs.size(), 2u);
    EXPECT_EQ(host.dialogs[1].buttons, ButtonCancel);
    EXPECT_TRUE(host.dialogs[1].portOpen);
    EXPECT_EQ(host.steps, (std::vector<std::string>{"hide gauge", "disable", "dialog", "dialog",
                                                    "enable", "focus"}));
    EXPECT_EQ(ReceivedHex().size(), 3u);
    EXPECT_EQ(InstrumentCode(), 34);
    ExpectResourcesReleased();
}

// The instrument's place taken by a scripted line: each request gets its reply in turn.
TEST_F(CorrectTimeTest, AReplyWithTheExceptionBitFailsEvenWithAGoodCrc) {
    // Makes room for the two checksum bytes first, then computes them over the bytes before that
    // room.
    const auto framed = [](std::vector<std::uint8_t> bytes) {
        bytes.resize(bytes.size() + 2);
        AppendCrc(bytes.data(), static_cast<int>(bytes.size() - 2));
        return bytes;
    };
    const DeviceTimeBytes clock = PackDeviceTime(At(2021, 3, 5, 14, 7, 9));
    const DeviceTimeBytes setting = PackDeviceTime(At(2021, 2, 1, 10, 0, 0));
    const auto clockReply =
        framed({0x01, 0x03, 0x06, clock[0], clock[1], clock[2], clock[3], 0x00, 0x22});
    const auto settingReply =
        framed({0x01, 0x03, 0x04, setting[0], setting[1], setting[2], setting[3]});
    struct Case {
        std::vector<std::vector<std::uint8_t>> replies;
        // Length of each request awaited, in order: 8 bytes for a read and 11 for the write of one
        // register.
        std::vector<std::size_t> requestSizes;
        const char* message;
    } const cases[] = {
        {{framed({0x01, 0x83, 0x06, clock[0], clock[1], clock[2], clock[3], 0x00, 0x22})},
         {8},
         "Ошибка чтения даты."},
        {{clockReply, framed({0x01, 0x83, 0x04, setting[0], setting[1], setting[2], setting[3]})},
         {8, 8},
         "Ошибка чтения справочной информации."},
        {{clockReply, settingReply, framed({0x01, 0x90, 0x0E, 0xE2, 0x00, 0x01})},
         {8, 8, 11},
         "Ошибка записи параметра."},
    };
    // No simulated instrument exists here, so Prepare() cannot be used and the computer's clock is
    // fixed directly, to the typical case's time.
    test::SetLocalNowSource([] { return At(2021, 3, 5, 14, 6, 56, 660); });
    for (const Case& c : cases) {
        test::PtyMaster line;
        line.LinkAs(Com);
        // Counted again once the line is open, since its own descriptors stay open until the end
        // of the loop body and would otherwise look like a leak.
        descriptorsBefore_ = test::OpenDescriptorCount();
        FreshHost();
        std::thread instrument([&] {
            for (std::size_t k = 0; k < c.replies.size(); ++k) {
                // A request that does not arrive whole within 3 s ends the thread, so join() below
                // cannot wait for ever when the command stops early.
                if (line.Read(c.requestSizes[k], 3000ms).size() != c.requestSizes[k]) return;
                line.WriteReply(c.requestSizes[k], c.replies[k], host.baud);
            }
        });
        const CorrectTimeOutcome outcome = RunCorrectTime(link, host);
        // Joined before any check, because the thread uses the line, the case and the host by
        // reference.
        instrument.join();
        EXPECT_EQ(host.Errors(), std::vector<std::string>{c.message});
        EXPECT_FALSE(outcome.written);
        ExpectResourcesReleased();
    }
}

TEST_F(CorrectTimeTest, WhatCannotBeMeasuredIsRefusedAndNothingIsWritten) {
    const InstrumentState example = TypicalInstrument();
    struct Case {
        const char* what;
        DeviceTimeWord clock;
        DeviceTimeWord setting;
        std::uint16_t correctionRegister;
        std::string message;
        // Shows how far the command got: 1 when the first reply already rules the measurement out,
        // 2 when the last setting has to be known. With both words unset the clock is judged
        // first, so the count is 1.
        std::size_t requests;
    } const cases[] = {
        {"clock word 0", 0, example.setting, 34, InstrumentClockNotSetText, 1},
        {"clock word all ones", DeviceTimeNotSet, example.setting, 34, InstrumentClockNotSetText,
         1},
        {"both words unset", DeviceTimeNotSet, DeviceTimeNotSet, 34, InstrumentClockNotSetText, 1},
        {"last setting 0", example.clock, 0, 34, LastSettingNotSetText, 2},
        {"last setting all ones", example.clock, DeviceTimeNotSet, 34, LastSettingNotSetText, 2},
        {"clock in month 13", 0x6300C000, example.setting, 34,
         "Время в приборе задано неверно: 0x6300C000 — такой даты и времени не бывает. Сначала "
         "установите текущее время.",
         1},
        {"clock at hour 31", 0x601BF000, example.setting, 34,
         "Время в приборе задано неверно: 0x601BF000 — такой даты и времени не бывает. Сначала "
         "установите текущее время.",
         1},
        {"last setting on 31 February", example.clock, 0x607CA000, 34,
         "Время последней коррекции в приборе задано неверно: 0x607CA000 — такой даты и времени "
         "не бывает. Сначала установите текущее время.",
         2},
        {"no time since the setting", example.clock, example.clock, 34, NoTimeElapsedText, 2},
        {"the clock before the setting", example.setting, example.clock, 34,
         ClockBeforeLastSettingText, 2},
        {"code 64", example.clock, example.setting, 64,
         "Прибор сообщил недопустимый коэффициент коррекции хода часов: 64.", 1},
        {"code 255", example.clock, example.setting, 0x00FF,
         "Прибор сообщил недопустимый коэффициент коррекции хода часов: 255.", 1},
    };
    StartInstrument();
    for (const Case& c : cases) {
        Prepare({example.now, c.clock, c.setting, c.correctionRegister});
        FreshHost();
        sim->ClearLog();

        const CorrectTimeOutcome outcome = RunCorrectTime(link, host);

        EXPECT_FALSE(outcome.reported) << c.what;
        ASSERT_EQ(host.dialogs.size(), 1u) << c.what;
        EXPECT_EQ(host.dialogs[0].text, c.message) << c.what;
        EXPECT_EQ(host.dialogs[0].kind, DialogKind::Error) << c.what;
        EXPECT_EQ(host.dialogs[0].buttons, ButtonCancel) << c.what;
        EXPECT_TRUE(host.dialogs[0].portOpen) << c.what;
        EXPECT_EQ(host.steps, errorEnding) << c.what;
        EXPECT_EQ(ReceivedHex().size(), c.requests) << c.what;  // reads only
        // Compares the whole 16-bit register, not just the code in its low byte, so a stray write
        // to either half would show.
        EXPECT_EQ(
            sim->WithInstrument([](sim::Instrument& i) { return i.CorrectionRegisterValue(); }),
            c.correctionRegister)
            << c.what;
        ExpectResourcesReleased();
    }
}

// With no simulator to link a port, the test makes the folder and the dangling link itself. The
// dialog comes last here, after the window is enabled and has the focus, unlike errors found once
// the port is open.
TEST_F(CorrectTimeTest, APortThatCannotBeOpenedIsReportedInTheWordsOfItsStatus) {
    host.portIndex = 10;  // COM11: a link to nothing
    std::filesystem::create_directories(os::PortsFolder());
    std::filesystem::create_symlink(home_ + "/no-such-device", os::PortsFolder() + "/COM11");
    host.onDialog = [](const test::RecordingHost::Dialog& d) {
        EXPECT_FALSE(d.ioContextExists);
        EXPECT_FALSE(d.portOpen);
    };

    EXPECT_FALSE(RunCorrectTime(link, host).reported);

    EXPECT_EQ(host.Errors(), std::vector<std::string>{"Нельзя открыть   COM-порт"});
    EXPECT_EQ(host.steps, (std::vector<std::string>{"hide gauge", "disable", "enable", "hide gauge",
                                                    "focus", "dialog"}));
    // The port counts as requested even though opening it failed; COM11 is bit 10.
    EXPECT_EQ(link.Ports().Requested(), 1u << 10);
    ExpectResourcesReleased();
}

// A clock gaining 21.7 ppm of its own against a code that slows it by 8.68 ppm: over ten days
// the command measures the 30.38 ppm left, and the code that cancels the clock's own error is 5.
TEST_F(CorrectTimeTest, ADriftingInstrumentGetsTheCodeThatCancelsItsError) {
    // Set up by hand because StartInstrument() takes only an address, while this case needs a
    // rate, a code and an age. The computer's clock is left running.
    sim::ServerOptions options;
    options.baud = host.baud;
    options.instrument.driftPpm = 21.7;
    options.instrument.correctionRegister = 34;
    options.instrument.ageDays = 10;
    sim = std::make_unique<sim::SimServer>(options);
    ASSERT_TRUE(sim->Start());
    ASSERT_EQ(sim->LinkAs(Com), sim::LinkResult::Linked);
    // Taken after the server is linked, so that its own descriptors belong to the baseline.
    descriptorsBefore_ = test::OpenDescriptorCount();

    const CorrectTimeOutcome outcome = RunCorrectTime(link, host);

    ASSERT_TRUE(outcome.reported);
    // One second in ten days is 1.16 ppm, which the tolerance covers. The result stays within
    // 28.88 to 31.88 ppm, inside code 7's band of 28.21 to 32.55, so the offset code is exact all
    // the same.
    EXPECT_NEAR(outcome.driftPpm, 30.38, 1.5);  // the words count whole seconds
    EXPECT_EQ(outcome.offsetCode, 7);
    // 30.38 ppm measured less the 8.68 ppm that code 34 adds leaves 21.7 ppm, which is five steps
    // of 4.34.
    EXPECT_EQ(outcome.newCode, 5);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(InstrumentCode(), 5);
    ExpectResourcesReleased();
}

}  // namespace
}  // namespace ks
