/*
 * Measures how far the instrument's clock has drifted since it was last set and offers a new
 * correction code. RunCorrectTime opens the selected port with the main window disabled and calls
 * ReadAndReport, which reads the clock and the last setting, fills ReportValues, asks the operator
 * and writes the code after a Yes. Reads and write go through Exchange and share ExchangeBuffer,
 * so each reply must be unpacked before the next request. A returned text leads to the error
 * ending, an empty one to the normal ending.
 */
#include "CorrectTimeCommand.h"

#include <cstdint>
#include <initializer_list>
#include <string>

#include "CorrectionScale.h"
#include "DateTime.h"
#include "IEEE754.h"
#include "InPort1.h"
#include "IoContext.h"
#include "ModbusExchange.h"
#include "MoreCOM.h"

namespace ks {
namespace {

constexpr int ReadRequestLength = 6;
// Address, function and byte count (3), three registers (6) and the CRC (2).
constexpr int ClockReplyLength = 11;
constexpr int LastSettingReplyLength = 9;
constexpr int WriteRequestLength = 9;
// A function-16 reply carries no data, just address, function, start register, register count and
// CRC: 1 + 1 + 2 + 2 + 2.
constexpr int WriteReplyLength = 8;
// Register data of a function-3 reply starts after the address, function and byte count.
constexpr int ReplyDataStart = 3;
constexpr int HighestCorrectionCode = CorrectionCodeCount - 1;

constexpr const char* ClockAheadNote = "  (часы в приборе опережают)";
constexpr const char* ClockBehindNote = "  (часы в приборе отстают)";

// Sets the exchange's inputs, fills in the request after the address byte and runs it. A reply
// with the exception bit counts as a failure as much as a missing one does.
bool Exchange(int deviceNumber, int portIndex, std::initializer_list<std::uint8_t> request,
              int replyLength) {
    DeviceAddress = deviceNumber;
    ActivePort = PortTable[portIndex].handle;
    AbortFlag = 0;
    // Byte 0 is left for the address, which ModBus puts in; index ends up as the request length
    // without the CRC.
    int index = 1;
    for (const std::uint8_t byte : request) ExchangeBuffer[index++] = byte;
    const StatusCode result = ModBus(ExchangeBuffer, index, replyLength);
    return result == StatusOk && (ExchangeBuffer[1] & 0x80) == 0;
}

// Zero and DeviceTimeNotSet both count as no time, so neither gets into the drift calculation.
bool HoldsValue(const std::uint8_t* wordBytes) {
    const DeviceTimeWord word = DeviceTimeWordFromBytes(wordBytes);
    return word != 0 && word != DeviceTimeNotSet;
}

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
    std::string report = "Справочная информация.\r\rВремя в приборе: ";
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
    report += "Текущий установленный коэффициент: ";
    report += std::to_string(v.currentCode);
    report += "\r";
    report += "Текущее смещение: ";
    report += std::to_string(v.offsetCode);
    report += " (";
    report += FloatToText2(v.driftPpm, 2);
    report += " ppm)";
    report += "\r";
    report += "Новый коэффициент: ";
    report += std::to_string(v.newCode);
    report += "\r";
    report += "Записать?";
    return report;
}

// The reads, the report and the write, with the port open. Returns the text of a failure to show
// before the error ending, or nothing when the command goes on to the normal ending.
std::string ReadAndReport(CommandHost& host, int deviceNumber, int portIndex,
                          CorrectTimeOutcome& outcome) {
    if (!Exchange(deviceNumber, portIndex, {0x03, 0x0E, 0xE0, 0x00, 0x03}, ClockReplyLength)) {
        return ClockReadFailedText;
    }
    const std::uint8_t* clockData = &ExchangeBuffer[ReplyDataStart];
    ReportValues values;
    // The time word takes the first four data bytes; the code is the low byte of the third
    // register.
    values.currentCode = clockData[5];
    TDateTime instrumentTime = 0;
    values.clockText = UnpackDeviceTime(clockData, instrumentTime);
    if (!HoldsValue(clockData)) return InstrumentClockNotSetText;
    if (values.currentCode > HighestCorrectionCode) {
        return InvalidCorrectionCodeText + std::to_string(values.currentCode) + ".";
    }
    // Taken before the next exchange, whose duration would otherwise count as the instrument
    // lagging. Positive means the instrument is ahead.
    const double difference = instrumentTime - Now();
    if (difference > 0) values.note = ClockAheadNote;

    if (!Exchange(deviceNumber, portIndex, {0x03, 0x04, 0x1A, 0x00, 0x02},
                  LastSettingReplyLength)) {
        return LastSettingReadFailedText;
    }
    const std::uint8_t* settingData = &ExchangeBuffer[ReplyDataStart];
    TDateTime settingTime = 0;
    values.settingText = UnpackDeviceTime(settingData, settingTime);
    if (!HoldsValue(settingData)) return LastSettingNotSetText;

    // In days, with both ends taken from the instrument's clock.
    const double elapsed = instrumentTime - settingTime;
    // Also keeps the quotient finite: the drift, both codes and the report need it so.
    if (!(elapsed > 0)) return NoTimeElapsedText;
    // An instrument 2 s ahead after 10 days (864000 s) gives 2 / 864000 * 1000000, about 2.31 ppm.
    values.driftPpm = (difference / elapsed) * 1000000.0;
    values.differenceSeconds = difference * 3600 * 24;
    values.offsetCode = CalcCorrCode(values.driftPpm);
    // The drift built up with the current code in force, so that code's own rate is added before
    // converting back; offsetCode expresses the drift alone.
    values.newCode = CalcCorrCode(CalcPpm(values.currentCode) + values.driftPpm);

    // Filled before the question, so the caller has the measurement even when the operator
    // declines.
    outcome.currentCode = values.currentCode;
    outcome.offsetCode = values.offsetCode;
    outcome.newCode = values.newCode;
    outcome.driftPpm = values.driftPpm;
    outcome.report = ComposeReport(values);
    outcome.reported = true;
    if (host.MessageDlg(outcome.report, DialogKind::Information, ButtonYes | ButtonNo) !=
        DialogResult::Yes) {
        return {};
    }

    outcome.writeConfirmed = true;
    const auto code = static_cast<std::uint8_t>(values.newCode);
    // Writes one register of two data bytes, 0x0EE2, the third of those read from 0x0EE0 on; the
    // code goes into its low byte.
    if (Exchange(deviceNumber, portIndex, {0x10, 0x0E, 0xE2, 0x00, 0x01, 0x02, 0x00, code},
                 WriteReplyLength)) {
        outcome.written = true;
        host.MessageDlg(CodeWrittenText, DialogKind::Information, ButtonOK);
    } else {
        // A failed write is reported here and still takes the normal ending; only outcome.written
        // tells the caller.
        host.MessageDlg(CodeWriteFailedText, DialogKind::Error, ButtonCancel);
    }
    return {};
}

}  // namespace

CorrectTimeOutcome RunCorrectTime(CommandHost& host) {
    CorrectTimeOutcome outcome;
    const int portIndex = host.SelectedPortIndex();
    RequestedPorts = PortMask(portIndex);
    const int deviceNumber = host.DeviceNumber();
    host.HideGauge();
    host.SetMainWindowEnabled(false);

    if (OpenRequestedPorts()) {
        OpenedPortsGuard ports;
        IoContextScope io;
        const std::string failure = ReadAndReport(host, deviceNumber, portIndex, outcome);
        if (failure.empty()) {
            io.Close();
            host.SetMainWindowEnabled(true);
            host.FocusMainWindow();
            CloseOpenedPorts();
            return outcome;
        }
        host.MessageDlg(failure, DialogKind::Error, ButtonCancel);
        io.Close();
        CloseOpenedPorts();
    }

    host.SetMainWindowEnabled(true);
    host.HideGauge();
    host.FocusMainWindow();
    // A failed opening skips the whole block above, so this is where the operator learns of it.
    const StatusCode status = PortTable[portIndex].status;
    if (status != StatusOk) host.MessageDlg(StatusText(status), DialogKind::Error, ButtonCancel);
    return outcome;
}

}  // namespace ks
