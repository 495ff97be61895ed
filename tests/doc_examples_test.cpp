// SPDX-License-Identifier: MIT
// Every C++ example of the README and doc/library.md prints what its page says it prints
// (doc_examples.cpp gathers them). Each runs in this process with standard output sent
// to a file.
#include "doc_examples.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// What run() writes on standard output.
std::string Output(void (*run)()) {
    char path[] = "/tmp/varnel-doc-example-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) {
        ADD_FAILURE() << "cannot create a file for standard output";
        return std::string();
    }
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    run();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str();
}

TEST(DocExamples, EachPrintsWhatItsPageSays) {
    ASSERT_FALSE(DocExamples.empty());
    for (const DocExample& example : DocExamples) {
        SCOPED_TRACE(std::string(example.page) + ":" + std::to_string(example.line));
        EXPECT_EQ(example.output, Output(example.run));
    }
}

} // namespace
