#pragma once

#include <optional>

#include <functional>

#include "commands/CommandHost.h"
#include "line/Link.h"
#include "modbus/ExchangeResult.h"
#include "modbus/ModbusRequest.h"
#include "text/CommandMessage.h"

namespace ks {

// The frame that every command runs its exchanges in: it takes the operator's line once, puts
// the window into its busy state, opens the port and makes the abort event. `withPortOpen` then
// does the command's work and returns the failure to show before the error ending, or none for
// the normal ending. Every way out releases the abort event, closes the port and leaves the busy
// state; a port that did not open is reported by its status.
using CommandBody = std::function<CommandFailure(const LineChoice& line)>;

// A command that reads needs a reply, and no instrument answers the broadcast address: such a
// command is refused there (BroadcastAddressRefused), inside the busy state and without opening
// the port.
enum class AddressUse { Any, Answering };

void RunCommandFrame(Link& link, CommandHost& host, const CommandBody& withPortOpen,
                     AddressUse use = AddressUse::Any);

// One broadcast of a command: `request` to every instrument, then the turnaround through the
// host's Pause (BroadcastTurnaroundDelay). No reply is awaited, for none may come. With `latest`,
// not sent when the line fell quiet only after it (BroadcastSentBy).
ExchangeResult RunCommandBroadcast(Link& link, CommandHost& host, const ModbusRequest& request,
                                   std::optional<MonotonicClock::time_point> latest = {});

// Shows `text` as an error with the detail of `exchange` on `line`.
void ShowExchangeError(CommandHost& host, const std::string& text, const ExchangeResult& exchange,
                       const LineChoice& line);

}  // namespace ks
