/*
 * Sets the terminal to UTF-8 before any output, then hands the arguments, without the program's
 * name, to RunCli and returns its result as the exit status.
 */
#include <iostream>

#include "CliCommands.h"
#include "platform/Terminal.h"

int main(int argc, char** argv) {
    ks::os::UseUtf8Terminal();
    return ks::cli::RunCli(ks::cli::CommandArgs(argv + 1, argv + argc), std::cout, std::cerr);
}
