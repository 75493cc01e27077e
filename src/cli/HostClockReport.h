#pragma once

#include <iosfwd>
#include <string>

#include "JsonText.h"
#include "commands/HostClockVerdict.h"
#include "time/HostClock.h"

namespace ks::cli {

// The computer's clock as the system reports it: "synchronised", "synchronised, estimated error
// ±12 ms", "NOT synchronised: no time service keeps this clock", "synchronisation unknown". A
// figure only where the system gives a real bound.
std::string HostClockText(const HostClockState& clock);

// host_synchronised (true, false, or null where the system cannot tell) and host_error_ms (null
// where it gives no bound).
void AddHostClock(JsonObject& json, const HostClockState& clock);

// For a command that writes from the computer's clock: warns on `err` when the clock is
// doubtful and says whether a write may go ahead: always for a clock that is not, with
// --unsynced-ok for one that is.
bool WarnAndAllowWrite(const std::string& command, const HostClockVerdict& verdict, bool unsyncedOk,
                       std::ostream& err);

// The refusal of a write from a doubtful clock: `notDone` ("not set", "nothing written"), how to
// synchronise the clock, and the flags that write all the same.
std::string DoubtfulClockRefusal(const std::string& notDone, const std::string& flags);

}  // namespace ks::cli
