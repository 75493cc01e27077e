/*
 * Works out how fast the instrument's clock has run since its last setting and offers the operator
 * a code to correct it. Inside the command frame, two reads supply the clock, the code in force
 * and the setting's time; each is checked before any arithmetic uses it. The results go into the
 * outcome and the report, and the code is written only after a Yes. A failure returned from the
 * body is shown by the frame, while a failed write is shown here and still takes the normal
 * ending.
 */
#include "commands/CorrectTimeCommand.h"

#include <cstdint>
#include <string>

#include "commands/CommandFrame.h"
#include "commands/CorrectionCodeWrite.h"
#include "commands/CorrectionReport.h"
#include "commands/HostClockVerdict.h"
#include "instrument/ClockRegisters.h"
#include "instrument/CorrectionScale.h"
#include "modbus/ModbusExchange.h"
#include "text/TwoDecimalText.h"
#include "time/DateTime.h"
#include "time/DeviceTimeWord.h"
#include "time/WallTime.h"

namespace ks {
namespace {

// Codes count from 0, so the highest is one less than their number.
constexpr int HighestCorrectionCode = CorrectionCodeCount - 1;

constexpr const char* ClockAheadNote = "  (часы в приборе опережают)";
constexpr const char* ClockBehindNote = "  (часы в приборе отстают)";

// The note starts as "behind" and changes only for a positive difference, so a difference of
// exactly zero is also reported as behind.
struct ReportValues {
    std::string clockText;
    std::string settingText;
    double differenceSeconds = 0;
    const char* note = ClockBehindNote;
    int currentCode = 0;
    int offsetCode = 0;
    double driftPpm = 0;
    int newCode = 0;
};

std::string ComposeReport(const ReportValues& v) {
    std::string report = ReportHeadingText;
    report += "Время в приборе: ";
    report += v.clockText;
    report += "\r";
    report += "Последняя коррекция времени была: ";
    report += v.settingText;
    report += "\r";
    report += "Разность хода часов: ";
    report += FloatToText2(v.differenceSeconds, 2);
    report += "сек. ";
    report += v.note;
    report += "\r";
    report += CorrectionCodeLines(v.currentCode, v.offsetCode, v.driftPpm, v.newCode);
    report += WriteQuestionText;
    return report;
}

// The reads, the report and the write, with the port open. Returns the text of a failure to show
// before the error ending, or nothing when the command goes on to the normal ending.
CommandFailure ReadAndReport(Link& link, CommandHost& host, const LineChoice& line,
                             CorrectTimeOutcome& outcome) {
    ReportValues values;
    DeviceTimeBytes clockWord{};
    // One exchange brings both the time and the code.
    ExchangeResult clockRead =
        ReadClockAndCode(link, line.deviceNumber, clockWord, values.currentCode);
    if (!clockRead.Ok()) return {CommandMessage::ClockReadFailed, 0, std::move(clockRead)};
    const std::uint8_t* clockData = clockWord.data();
    TDateTime instrumentTime = 0;
    values.clockText = UnpackDeviceTime(clockData, instrumentTime);
    if (CommandFailure word = ClockWordFailure(DeviceTimeWordFromBytes(clockData)); word.Failed())
        return word;
    // A code outside the table ends the command here, before CalcPpm is asked for its rate; the
    // message carries the code that was read.
    if (values.currentCode > HighestCorrectionCode) {
        return {CommandMessage::InvalidCorrectionCode, values.currentCode};
    }
    // Both times are in days. The computer's clock is taken before the second exchange, so the
    // time that exchange needs does not enter the difference.
    const double difference = instrumentTime - LocalDateTimeOf(link.Wall().Now());
    if (difference > 0) values.note = ClockAheadNote;

    DeviceTimeBytes settingWord{};
    ExchangeResult settingRead = ReadLastSetting(link, line.deviceNumber, settingWord);
    if (!settingRead.Ok()) {
        return {CommandMessage::LastSettingReadFailed, 0, std::move(settingRead)};
    }
    const std::uint8_t* settingData = settingWord.data();
    TDateTime settingTime = 0;
    values.settingText = UnpackDeviceTime(settingData, settingTime);
    if (CommandFailure word = LastSettingWordFailure(DeviceTimeWordFromBytes(settingData));
        word.Failed())
        return word;

    // The span runs on the instrument's own clock, from the setting to the time just read.
    const double elapsed = instrumentTime - settingTime;
    // Also keeps the quotient finite: the drift, both codes and the report need it so.
    if (elapsed < 0) return {CommandMessage::ClockBeforeLastSetting};
    if (!(elapsed > 0)) return {CommandMessage::NoTimeElapsed};
    // Days divided by days give a plain ratio. A clock 2 s ahead after 10 days (864000 s) gives
    // about 2.31 ppm; one that is behind gives a negative rate.
    values.driftPpm = (difference / elapsed) * 1000000.0;
    values.differenceSeconds = difference * 3600 * 24;
    values.offsetCode = CalcCorrCode(values.driftPpm);
    // The drift built up with the current code in force, so that code's own rate is added before
    // the new code is looked up. If the current code stands for 10 ppm and the drift is 2.31, the
    // new code is the one for 12.31 ppm.
    values.newCode = CalcCorrCode(CalcPpm(values.currentCode) + values.driftPpm);

    // Filled in before the question, so the caller has the measurement even when the operator
    // declines.
    outcome.currentCode = values.currentCode;
    outcome.offsetCode = values.offsetCode;
    outcome.newCode = values.newCode;
    outcome.driftPpm = values.driftPpm;
    outcome.instrumentTime = instrumentTime;
    outcome.lastSetting = settingTime;
    outcome.differenceSeconds = values.differenceSeconds;
    outcome.report = ComposeReport(values);
    outcome.reported = true;
    // The drift is measured against the computer's clock as much as the instrument's.
    const HostClockVerdict verdict = JudgeHostClock(outcome.hostClock);
    // Any answer but Yes, a closed dialog included, ends the command normally with nothing
    // written.
    if (host.MessageDlg(verdict.Above(outcome.report), DialogKind::Information,
                        verdict.QuestionButtons()) != DialogResult::Yes) {
        return {};
    }

    outcome.writeConfirmed = true;
    const ExchangeResult write = WriteCorrectionCode(link, line, values.newCode);
    if (write.Ok()) {
        outcome.written = true;
        host.MessageDlg(CodeWrittenText, DialogKind::Information, ButtonOK);
    } else {
        // The error is shown here and not returned, since the frame would show a returned failure
        // in a second box. The caller can tell by `written`, which stays false after a confirmed
        // write.
        ShowExchangeError(host, CodeWriteFailedText, write, line);
    }
    return {};
}

}  // namespace

CorrectTimeOutcome RunCorrectTime(Link& link, CommandHost& host, CorrectTimeOptions options) {
    CorrectTimeOutcome outcome;
    outcome.hostClock = options.hostClock ? *options.hostClock : ReadHostClock();
    RunCommandFrame(
        link, host,
        [&](const LineChoice& line) { return ReadAndReport(link, host, line, outcome); },
        AddressUse::Answering);
    // If the frame refused the line, the port did not open or a read failed, the codes are still
    // -1 and the flags false.
    return outcome;
}

}  // namespace ks
