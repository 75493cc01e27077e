/*
 * Tells whether standard input and standard error are terminals, and reads input a line at a time,
 * without its line ending.
 */
#include <unistd.h>

#include <iostream>

#include "../Terminal.h"

namespace ks::os {

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

std::optional<std::string> ReadStdinLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void UseUtf8Terminal() {}

}  // namespace ks::os
