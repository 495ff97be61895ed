// SPDX-License-Identifier: MIT
// Runs a program as a user would, with an empty environment, and collects what it
// writes and how it ends.
#ifndef VARNEL_TESTS_RUN_PROGRAM_H
#define VARNEL_TESTS_RUN_PROGRAM_H

#include "child_process.h"

#include <string>
#include <vector>

using Outcome = child::Outcome;

// Runs the program at path with these arguments after its name. With withName false the
// program's name is left out too, so the argument vector is empty.
inline Outcome RunProgram(const char* path, const std::vector<std::string>& args,
                          bool withName = true) {
    std::vector<std::string> argv;
    if (withName)
        argv.push_back(path);
    argv.insert(argv.end(), args.begin(), args.end());
    return child::Run(path, argv);
}

#endif
