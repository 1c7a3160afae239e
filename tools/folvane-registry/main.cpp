/*
 * Hands the arguments after the program name to RunRegistryCommand and returns its exit status.
 */
#include "tools/folvane-registry/RegistryCommand.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return folvane_registry::RunRegistryCommand(args, std::cout, std::cerr);
}
