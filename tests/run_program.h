// SPDX-License-Identifier: MIT
// Runs a program as a user would, with an empty environment, and collects what it
// writes and how it ends.
#ifndef VARNEL_TESTS_RUN_PROGRAM_H
#define VARNEL_TESTS_RUN_PROGRAM_H

#include "child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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

// Runs the program at path as RunProgram does, with standard input a file in memory holding
// `input`, put in place just before the program starts, and the environment env (empty by
// default).
inline Outcome RunProgramWithInput(const char* path, const std::vector<std::string>& args,
                                   const std::string& input,
                                   const std::vector<std::string>& env = {}) {
    const int fd = memfd_create("stdin", 0);
    if (fd < 0 || write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        ADD_FAILURE() << "cannot prepare standard input";
        if (fd >= 0)
            close(fd);
        return {};
    }
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    const Outcome run = child::Run(path, argv, env, [fd] { dup2(fd, STDIN_FILENO); });
    close(fd);
    return run;
}

#endif
