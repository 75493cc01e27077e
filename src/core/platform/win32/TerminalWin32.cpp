/*
 * Tells whether stdin and stderr are consoles, reads stdin by the line and sets console output to
 * UTF-8.
 */
#include <windows.h>

#include <iostream>

#include "../Terminal.h"

namespace ks::os {

bool StdinIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode fails on a handle that is no console, so redirected input gives false.
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
}

bool StderrIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

std::optional<std::string> ReadStdinLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void UseUtf8Terminal() {
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace ks::os
