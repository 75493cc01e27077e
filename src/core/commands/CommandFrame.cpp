#include "commands/CommandFrame.h"

#include "modbus/BroadcastWrite.h"
#include "line/AbortEvent.h"
#include "modbus/ModbusExchange.h"
#include "line/PortTable.h"
#include "text/StatusText.h"

namespace ks {

void RunCommandFrame(Link& link, CommandHost& host, const CommandBody& withPortOpen,
                     AddressUse use) {
    const LineChoice line = host.SelectedLine();
    link.RequestedPorts = PortMask(line.portIndex);
    link.BaudRate = line.baud;
    host.HideGauge();
    host.SetMainWindowEnabled(false);

    const bool refused = use == AddressUse::Answering && line.deviceNumber == BroadcastAddress;
    if (refused) {
        host.MessageDlg(CommandMessageText({CommandMessage::BroadcastAddressRefused}),
                        DialogKind::Error, ButtonCancel);
    } else if (OpenRequestedPorts(link)) {
        OpenedPortsGuard ports(link);
        AbortEventScope io(link);
        const CommandFailure failure = withPortOpen(line);
        if (!failure.Failed()) {
            io.Close();
            host.SetMainWindowEnabled(true);
            host.FocusMainWindow();
            CloseOpenedPorts(link);
            return;
        }
        host.MessageDlg(CommandMessageText(failure), DialogKind::Error, ButtonCancel);
        io.Close();
        CloseOpenedPorts(link);
    }

    host.SetMainWindowEnabled(true);
    host.HideGauge();
    host.FocusMainWindow();
    // A refusal opened nothing: the status is a former command's.
    const StatusCode status = refused ? StatusOk : link.PortTable[line.portIndex].status;
    if (status != StatusOk) host.MessageDlg(StatusText(status), DialogKind::Error, ButtonCancel);
}

namespace {

// Sets the exchange's inputs and puts `request` after the address byte: the length with it.
int LoadRequest(Link& link, const LineChoice& line, int address,
                std::initializer_list<std::uint8_t> request) {
    link.DeviceAddress = address;
    link.ActivePort = link.PortTable[line.portIndex].handle.get();
    link.ClearAbort();
    int length = 1;
    for (const std::uint8_t byte : request) link.ExchangeBuffer[length++] = byte;
    return length;
}

}  // namespace

StatusCode RunCommandExchange(Link& link, const LineChoice& line,
                              std::initializer_list<std::uint8_t> request, int replyLength) {
    const int length = LoadRequest(link, line, line.deviceNumber, request);
    const StatusCode result = ModBus(link, length, replyLength);
    if (result != StatusOk) return result;
    return (link.ExchangeBuffer[1] & 0x80) == 0 ? StatusOk : ExceptionReply;
}

StatusCode RunCommandBroadcast(Link& link, CommandHost& host, const LineChoice& line,
                               std::initializer_list<std::uint8_t> request) {
    const int length = LoadRequest(link, line, BroadcastAddress, request);
    const StatusCode sent = ModBusBroadcast(link, length);
    if (sent != StatusOk) return sent;
    // The port writes into the line's buffer: the frame is still going out when the send ends.
    host.Pause(BroadcastTurnaroundDelay(length + 2, link.BaudRate));
    return StatusOk;
}

}  // namespace ks
