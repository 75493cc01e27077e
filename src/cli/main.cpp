#include <iostream>

#include "CliCommands.h"

int main(int argc, char** argv) {
    return ks::cli::RunCli(ks::cli::CommandArgs(argv + 1, argv + argc), std::cout, std::cerr);
}
