/*
 * Asks the operator, opens the selected port and writes one packed time word to two register pairs
 * in turn. WriteTimeRegisters loads the shared exchange state and buffer, then runs a single
 * exchange. The I/O context lives inside the time the port is open, so it is closed before the
 * ports are.
 */
#include "SetTimeCommand.h"

#include "IoContext.h"
#include "ModbusExchange.h"
#include "MoreCOM.h"

namespace ks {
namespace {

// Counts buffer indexes 0 to 10: seven bytes of header, then the four data bytes at 7 + k.
constexpr int WriteRequestLength = 11;
constexpr int WriteReplyLength = 8;

bool WriteTimeRegisters(int deviceNumber, int portIndex, std::uint16_t firstRegister,
                        const DeviceTimeBytes& word) {
    DeviceAddress = deviceNumber;
    ActivePort = PortTable[portIndex].handle;
    AbortFlag = 0;
    ExchangeBuffer[1] = 0x10;
    ExchangeBuffer[2] = static_cast<std::uint8_t>(firstRegister >> 8);
    ExchangeBuffer[3] = static_cast<std::uint8_t>(firstRegister & 0xFF);
    ExchangeBuffer[4] = 0x00;
    ExchangeBuffer[5] = 0x02;
    ExchangeBuffer[6] = 0x04;
    for (int k = 0; k < 4; ++k) ExchangeBuffer[7 + k] = word[k];
    const StatusCode result = ModBus(ExchangeBuffer, WriteRequestLength, WriteReplyLength);
    // The reply lands in the same buffer; a Modbus exception sets the top bit of the function
    // code, so 0x90 instead of 0x10 means refusal.
    return result == StatusOk && (ExchangeBuffer[1] & 0x80) == 0;
}

}  // namespace

SetTimeOutcome RunSetTime(CommandHost& host) {
    SetTimeOutcome outcome;
    if (host.MessageDlg(SetTimeConfirmText, DialogKind::Confirmation, ButtonYes | ButtonNo) !=
        DialogResult::Yes) {
        return outcome;
    }
    const int portIndex = host.SelectedPortIndex();
    RequestedPorts = PortMask(portIndex);
    const int deviceNumber = host.DeviceNumber();
    host.HideGauge();
    host.SetMainWindowEnabled(false);

    if (OpenRequestedPorts()) {
        OpenedPortsGuard ports;
        IoContextScope io;
        // Taken once, so both writes carry the same word even if a second passes between them.
        outcome.word = PackDeviceTime(Now());

        const char* failure = nullptr;
        if (!WriteTimeRegisters(deviceNumber, portIndex, 0x0EE0, outcome.word)) {
            failure = ClockWriteFailedText;
        } else {
            // Stays true when the second write fails; only completed needs both.
            outcome.clockSet = true;
            if (!WriteTimeRegisters(deviceNumber, portIndex, 0x041A, outcome.word)) {
                failure = LastSettingWriteFailedText;
            }
        }
        if (failure == nullptr) {
            outcome.completed = true;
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
    // Reports a failed opening; a failed write has already had its own message.
    const StatusCode status = PortTable[portIndex].status;
    if (status != StatusOk) host.MessageDlg(StatusText(status), DialogKind::Error, ButtonCancel);
    return outcome;
}

}  // namespace ks
