#include "commands/CorrectTimeCommand.h"

#include <cstdint>
#include <string>

#include "instrument/ClockSample.h"
#include "commands/CommandFrame.h"
#include "commands/CorrectionReport.h"
#include "instrument/CorrectionScale.h"
#include "time/DateTime.h"
#include "time/DeviceTimeWord.h"
#include "text/TwoDecimalText.h"

namespace ks {
namespace {

constexpr int LastSettingReplyLength = 9;
constexpr int WriteReplyLength = 8;
// Register data of a function-3 reply starts after the address, function and byte count.
constexpr int ReplyDataStart = 3;
constexpr int HighestCorrectionCode = CorrectionCodeCount - 1;

constexpr const char* ClockAheadNote = "  (часы в приборе опережают)";
constexpr const char* ClockBehindNote = "  (часы в приборе отстают)";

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
    if (RunCommandExchange(link, line, {0x03, 0x0E, 0xE0, 0x00, 0x03}, ClockReadReplyBytes) !=
        StatusOk) {
        return {CommandMessage::ClockReadFailed};
    }
    const std::uint8_t* clockData = &link.ExchangeBuffer[ReplyDataStart];
    ReportValues values;
    values.currentCode = clockData[5];
    TDateTime instrumentTime = 0;
    values.clockText = UnpackDeviceTime(clockData, instrumentTime);
    if (!HoldsTime(DeviceTimeWordFromBytes(clockData)))
        return {CommandMessage::InstrumentClockNotSet};
    if (values.currentCode > HighestCorrectionCode) {
        return {CommandMessage::InvalidCorrectionCode, values.currentCode};
    }
    const double difference = instrumentTime - Now();
    if (difference > 0) values.note = ClockAheadNote;

    if (RunCommandExchange(link, line, {0x03, 0x04, 0x1A, 0x00, 0x02}, LastSettingReplyLength) !=
        StatusOk) {
        return {CommandMessage::LastSettingReadFailed};
    }
    const std::uint8_t* settingData = &link.ExchangeBuffer[ReplyDataStart];
    TDateTime settingTime = 0;
    values.settingText = UnpackDeviceTime(settingData, settingTime);
    if (!HoldsTime(DeviceTimeWordFromBytes(settingData)))
        return {CommandMessage::LastSettingNotSet};

    const double elapsed = instrumentTime - settingTime;
    // Also keeps the quotient finite: the drift, both codes and the report need it so.
    if (elapsed < 0) return {CommandMessage::ClockBeforeLastSetting};
    if (!(elapsed > 0)) return {CommandMessage::NoTimeElapsed};
    values.driftPpm = (difference / elapsed) * 1000000.0;
    values.differenceSeconds = difference * 3600 * 24;
    values.offsetCode = CalcCorrCode(values.driftPpm);
    values.newCode = CalcCorrCode(CalcPpm(values.currentCode) + values.driftPpm);

    outcome.currentCode = values.currentCode;
    outcome.offsetCode = values.offsetCode;
    outcome.newCode = values.newCode;
    outcome.driftPpm = values.driftPpm;
    outcome.instrumentTime = instrumentTime;
    outcome.lastSetting = settingTime;
    outcome.differenceSeconds = values.differenceSeconds;
    outcome.report = ComposeReport(values);
    outcome.reported = true;
    if (host.MessageDlg(outcome.report, DialogKind::Information, ButtonYes | ButtonNo) !=
        DialogResult::Yes) {
        return {};
    }

    outcome.writeConfirmed = true;
    const auto code = static_cast<std::uint8_t>(values.newCode);
    if (RunCommandExchange(link, line, {0x10, 0x0E, 0xE2, 0x00, 0x01, 0x02, 0x00, code},
                           WriteReplyLength) == StatusOk) {
        outcome.written = true;
        host.MessageDlg(CodeWrittenText, DialogKind::Information, ButtonOK);
    } else {
        host.MessageDlg(CodeWriteFailedText, DialogKind::Error, ButtonCancel);
    }
    return {};
}

}  // namespace

CorrectTimeOutcome RunCorrectTime(Link& link, CommandHost& host) {
    CorrectTimeOutcome outcome;
    RunCommandFrame(
        link, host,
        [&](const LineChoice& line) { return ReadAndReport(link, host, line, outcome); },
        AddressUse::Answering);
    return outcome;
}

}  // namespace ks
