#pragma once

namespace ks {

// The main window's port and speed list indexes, kept between runs under the current user's
// key \Software\Norvik\Kadrix7342 as the integer values "Com" and "Speed".

// Replaces each candidate with its saved value where one could be read. A failing read ends the
// load there: what was read before it stays, what comes after it is not read. Never reports.
void LoadPersistedChoices(int& portCandidate, int& speedCandidate);

// Writes "Com", then "Speed", creating the key when it is missing. A refused write ends the save
// there. Never reports.
void SavePersistedChoices(int portIndex, int speedIndex);

struct PortAndSpeed {
    int portIndex;
    int speedIndex;
};

// The list defaults with each saved index applied where it lies within its list, as the main
// window does when it is created.
PortAndSpeed LoadPortAndSpeedChoices();

}  // namespace ks
