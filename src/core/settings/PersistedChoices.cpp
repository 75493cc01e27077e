#include "PersistedChoices.h"

#include <string_view>

#include "Registry.h"
#include "line/LineSpeeds.h"

namespace ks {
namespace {

constexpr std::string_view SettingsKey = "\\Software\\Norvik\\Kadrix7342";
constexpr std::string_view PortValueName = "Com";
constexpr std::string_view SpeedValueName = "Speed";

// Takes a value that is there into the candidate; false when it is there but cannot be read as
// an integer, which ends the load.
bool ReadIfPresent(const TRegistry& registry, std::string_view name, int& candidate) {
    if (!registry.ValueExists(name)) return true;
    const RegistryInteger read = registry.ReadInteger(name);
    if (read.status != RegistryStatus::Ok) return false;
    candidate = read.value;
    return true;
}

}  // namespace

// Settings that cannot be read leave the lists as the window defines them; a candidate read
// before a failing read keeps what it took.
void LoadPersistedChoices(int& portCandidate, int& speedCandidate) {
    TRegistry registry;
    if (!registry.OpenKeyReadOnly(SettingsKey)) return;
    if (!ReadIfPresent(registry, PortValueName, portCandidate)) return;
    ReadIfPresent(registry, SpeedValueName, speedCandidate);
}

// Closing the window never fails for want of its settings, so nothing is reported.
void SavePersistedChoices(int portIndex, int speedIndex) {
    TRegistry registry;
    if (!registry.OpenKey(SettingsKey, true)) return;
    if (registry.WriteInteger(PortValueName, portIndex) != RegistryStatus::Ok) return;
    registry.WriteInteger(SpeedValueName, speedIndex);
}

PortAndSpeed LoadPortAndSpeedChoices() {
    int portCandidate = DefaultPortIndex;
    int speedCandidate = DefaultSpeedIndex;
    LoadPersistedChoices(portCandidate, speedCandidate);
    PortAndSpeed choices{DefaultPortIndex, DefaultSpeedIndex};
    if (portCandidate >= 0 && portCandidate < PortItemCount) choices.portIndex = portCandidate;
    if (speedCandidate >= 0 && speedCandidate < SpeedItemCount) choices.speedIndex = speedCandidate;
    return choices;
}

}  // namespace ks
