#include "PersistedChoices.h"

#include "SpeedTable.h"

namespace ks {

void LoadPersistedChoices(int& /*portCandidate*/, int& /*speedCandidate*/) {}

void SavePersistedChoices(int /*portIndex*/, int /*speedIndex*/) {}

PortAndSpeed LoadPortAndSpeedChoices() {
    return {DefaultPortIndex, DefaultSpeedIndex};
}

}  // namespace ks
