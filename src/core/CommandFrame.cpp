/*
 * Runs an operator command with the selected port open and the main window disabled.
 * RunCommandFrame opens the port and passes the device number and port index to the body, which
 * can talk to the instrument through RunCommandExchange. The text the body returns picks the
 * ending: empty for success, anything else is shown as an error.
 */
#include "CommandFrame.h"

#include "IoContext.h"
#include "ModbusExchange.h"
#include "MoreCOM.h"

namespace ks {

void RunCommandFrame(CommandHost& host, const CommandBody& withPortOpen) {
    const int portIndex = host.SelectedPortIndex();
    RequestedPorts = PortMask(portIndex);
    const int deviceNumber = host.DeviceNumber();
    host.HideGauge();
    host.SetMainWindowEnabled(false);

    if (OpenRequestedPorts()) {
        OpenedPortsGuard ports;
        IoContextScope io;
        const std::string failure = withPortOpen(deviceNumber, portIndex);
        if (failure.empty()) {
            io.Close();
            host.SetMainWindowEnabled(true);
            host.FocusMainWindow();
            CloseOpenedPorts();
            return;
        }
        host.MessageDlg(failure, DialogKind::Error, ButtonCancel);
        io.Close();
        CloseOpenedPorts();
    }

    host.SetMainWindowEnabled(true);
    host.HideGauge();
    host.FocusMainWindow();
    // Reached after a failed opening too, which is explained to the operator only here.
    const StatusCode status = PortTable[portIndex].status;
    if (status != StatusOk) host.MessageDlg(StatusText(status), DialogKind::Error, ButtonCancel);
}

bool RunCommandExchange(int deviceNumber, int portIndex,
                        std::initializer_list<std::uint8_t> request, int replyLength) {
    DeviceAddress = deviceNumber;
    ActivePort = PortTable[portIndex].handle;
    AbortFlag = 0;
    int length = 1;
    for (const std::uint8_t byte : request) ExchangeBuffer[length++] = byte;
    const StatusCode result = ModBus(ExchangeBuffer, length, replyLength);
    // Bit 7 of the function byte marks a Modbus exception: 0x83 refuses a 0x03.
    return result == StatusOk && (ExchangeBuffer[1] & 0x80) == 0;
}

}  // namespace ks
