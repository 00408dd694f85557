/*
 * Passes the arguments without the program name to run, whose result becomes the exit status.
 */
#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
    return cnfpack::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
