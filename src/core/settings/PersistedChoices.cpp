#include "PersistedChoices.h"

#include <memory>

#include "Registry.h"
#include "SpeedTable.h"

namespace ks {
namespace {

constexpr std::string_view SettingsKey = "\\Software\\Norvik\\Kadrix7342";
constexpr std::string_view PortValueName = "Com";
constexpr std::string_view SpeedValueName = "Speed";

}  // namespace

// The candidates are written one at a time, so a failure keeps what was read before it.
void LoadPersistedChoices(int& portCandidate, int& speedCandidate) {
    std::unique_ptr<TRegistry> registry;
    try {
        registry = std::make_unique<TRegistry>();
        if (registry->OpenKeyReadOnly(SettingsKey)) {
            if (registry->ValueExists(PortValueName)) {
                portCandidate = registry->ReadInteger(PortValueName);
            }
            if (registry->ValueExists(SpeedValueName)) {
                speedCandidate = registry->ReadInteger(SpeedValueName);
            }
        }
    } catch (...) {
        // Settings that cannot be read leave the lists as the window defines them.
    }
}

void SavePersistedChoices(int portIndex, int speedIndex) {
    std::unique_ptr<TRegistry> registry;
    try {
        registry = std::make_unique<TRegistry>();
        if (registry->OpenKey(SettingsKey, true)) {
            registry->WriteInteger(PortValueName, portIndex);
            registry->WriteInteger(SpeedValueName, speedIndex);
        }
    } catch (...) {
        // Closing the window never fails for want of its settings.
    }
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
