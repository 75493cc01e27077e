#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "commands/CommandHost.h"
#include "text/CommandMessage.h"
#include "line/Link.h"

namespace ks {

// The frame that every command runs its exchanges in: it takes the operator's line once, puts
// the window into its busy state, opens the port and makes the I/O context. `withPortOpen` then
// does the command's work and returns the failure to show before the error ending, or none for
// the normal ending. Every way out releases the I/O context, closes the port and
// leaves the busy state; a port that did not open is reported by its status.
using CommandBody = std::function<CommandFailure(const LineChoice& line)>;

// A command that reads needs a reply, and no instrument answers the broadcast address: such a
// command is refused there (BroadcastAddressRefused), inside the busy state and without opening
// the port.
enum class AddressUse { Any, Answering };

void RunCommandFrame(Link& link, CommandHost& host, const CommandBody& withPortOpen,
                     AddressUse use = AddressUse::Any);

// One exchange of a command: sets the exchange's inputs, puts `request` after the address byte
// and runs it. ExceptionReply for a reply with the exception bit, else what ModBus returned.
StatusCode RunCommandExchange(Link& link, const LineChoice& line,
                              std::initializer_list<std::uint8_t> request, int replyLength);

// One broadcast of a command: `request` after the broadcast address, sent as ModBusBroadcast
// sends it, then the turnaround through the host's Pause (BroadcastTurnaroundDelay). No reply is
// awaited, for none may come. 0, or 16 when the frame did not go out whole.
StatusCode RunCommandBroadcast(Link& link, CommandHost& host, const LineChoice& line,
                               std::initializer_list<std::uint8_t> request);

}  // namespace ks
