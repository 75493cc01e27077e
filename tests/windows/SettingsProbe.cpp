// The settings store as the programs use it, for a script to compare with what Wine's reg.exe
// reads and writes:
//   settings_probe save PORT SPEED   saves the two list indexes, as the window does on closing
//   settings_probe load              prints "Com PORT Speed SPEED", the indexes a start applies
#include <iostream>
#include <string>

#include "settings/PersistedChoices.h"

int main(int argc, char** argv) {
    const std::string action = argc > 1 ? argv[1] : "";
    if (action == "save" && argc == 4) {
        ks::SavePersistedChoices(std::stoi(argv[2]), std::stoi(argv[3]));
        return 0;
    }
    if (action == "load" && argc == 2) {
        const ks::PortAndSpeed choices = ks::LoadPortAndSpeedChoices();
        std::cout << "Com " << choices.portIndex << " Speed " << choices.speedIndex << '\n';
        return 0;
    }
    std::cerr << "usage: settings_probe save PORT SPEED | settings_probe load\n";
    return 2;
}
