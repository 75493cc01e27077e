#pragma once

#include <optional>
#include <string>

namespace ks::os {

// True when standard input is an interactive terminal that a person can answer from.
bool StdinIsTerminal();

// One line typed on standard input, without its line end; nothing at end of input.
std::optional<std::string> ReadStdinLine();

}  // namespace ks::os
