#pragma once

#include <optional>
#include <string>

namespace ks::os {

// True when standard input is an interactive terminal that a person can answer from.
bool StdinIsTerminal();

// True when standard error is a terminal that a person watches, for a line of progress.
bool StderrIsTerminal();

// One line typed on standard input, without its line end; nothing at end of input.
std::optional<std::string> ReadStdinLine();

// Lets a terminal show the UTF-8 text the program writes: a Windows console otherwise reads it
// in its own code page. Terminals elsewhere take UTF-8 as it is.
void UseUtf8Terminal();

}  // namespace ks::os
