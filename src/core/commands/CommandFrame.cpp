/*
 * Runs a command's work between taking the operator's line and giving the window back, and turns
 * the failure that work returns into an error box. The body gets the line by reference and runs
 * only once the port has opened. Whether its failure carries an exchange decides if the box has a
 * detail and a status. The two helpers serve commands from inside such a body: one sends a
 * broadcast and waits it out, the other shows an exchange's error without ending the command.
 */
#include "commands/CommandFrame.h"

#include "line/AbortEvent.h"
#include "modbus/BroadcastWrite.h"
#include "modbus/ModbusExchange.h"
#include "text/FailureDetail.h"
#include "text/StatusText.h"

namespace ks {
namespace {

// An exchange that went through has no status to blame, even when what it brought was refused.
std::optional<StatusCode> FailedStatus(const ExchangeResult& exchange) {
    if (exchange.Ok()) return std::nullopt;
    return exchange.status;
}

}  // namespace

void RunCommandFrame(Link& link, CommandHost& host, const CommandBody& withPortOpen,
                     AddressUse use) {
    const LineChoice line = host.SelectedLine();
    host.HideGauge();
    host.SetMainWindowEnabled(false);

    const bool refused = use == AddressUse::Answering && line.deviceNumber == BroadcastAddress;
    bool opened = false;
    if (refused) {
        host.MessageDlg(CommandMessageText({CommandMessage::BroadcastAddressRefused}),
                        DialogKind::Error, ButtonCancel);
    } else if (link.OpenPort(line.portIndex, line.baud)) {
        opened = true;
        OpenedPortsGuard ports(link);
        AbortEventScope abortEvent(link);
        link.ClearAbort();
        const CommandFailure failure = withPortOpen(line);
        // On success the window is usable again before the port closes. On failure the error box
        // comes first, with the window still disabled and the port still open.
        if (!failure.Failed()) {
            abortEvent.Close();
            host.SetMainWindowEnabled(true);
            host.FocusMainWindow();
            link.ClosePorts();
            return;
        }
        if (failure.exchange) {
            host.ShowError({CommandMessageText(failure),
                            ExchangeFailureDetail(*failure.exchange, line),
                            FailedStatus(*failure.exchange)});
        } else {
            host.ShowError({CommandMessageText(failure), {}, std::nullopt});
        }
        abortEvent.Close();
        link.ClosePorts();
    }

    host.SetMainWindowEnabled(true);
    host.HideGauge();
    host.FocusMainWindow();
    // A refusal and a failed body have shown their box by now, so only a port that did not open is
    // left to report.
    if (refused || opened) return;
    const PortRecord& record = link.Ports().Record(line.portIndex);
    host.ShowError(
        {StatusText(record.status), PortOpeningDetail(record, line.portIndex), record.status});
}

ExchangeResult RunCommandBroadcast(Link& link, CommandHost& host, const ModbusRequest& request,
                                   std::optional<MonotonicClock::time_point> latest) {
    link.ClearAbort();
    ExchangeResult sent =
        latest ? BroadcastSentBy(link, request, *latest) : Broadcast(link, request);
    // A broadcast that failed has no turnaround to wait for.
    if (!sent.Ok()) return sent;
    // The port writes into the line's buffer: the frame is still going out when the send ends.
    const int frameBytes = static_cast<int>(request.data.size()) + 4;
    // The frame counts four bytes beyond the data, so 8 data bytes are timed as 12.
    host.Pause(BroadcastTurnaroundDelay(frameBytes, link.BaudRate()));
    return sent;
}

void ShowExchangeError(CommandHost& host, const std::string& text, const ExchangeResult& exchange,
                       const LineChoice& line) {
    host.ShowError({text, ExchangeFailureDetail(exchange, line), FailedStatus(exchange)});
}

}  // namespace ks
