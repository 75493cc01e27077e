#pragma once

#include <optional>

#include "commands/CommandHost.h"
#include "line/Link.h"
#include "modbus/ExchangeResult.h"

namespace ks {

// A line whose speed this computer cannot set (raw TCP) runs at its server's: with the port
// open, measures it through the instrument at `address` and, when it is not the chosen one,
// tells the operator and times what follows by it. Other lines are left as they are. The read
// that met the line hung up, when one did: the command's own failure.
std::optional<ExchangeResult> TimeByTheLinesOwnSpeed(Link& link, CommandHost& host, int address);

}  // namespace ks
