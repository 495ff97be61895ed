// SPDX-License-Identifier: MIT
// The C++ examples of the README and doc/library.md, gathered by doc_examples into one unit.
#ifndef VARNEL_TESTS_DOC_EXAMPLES_H
#define VARNEL_TESTS_DOC_EXAMPLES_H

#include <string>
#include <vector>

struct DocExample {
    const char* page;
    int line;           // of the block's opening fence
    const char* output; // what the page says the program prints
    void (*run)();      // the example's main
};

extern const std::vector<DocExample> DocExamples;

#endif
