// SPDX-License-Identifier: MIT
// Runs the fuzz target, with every group of operations, once on every file named on the
// command line and on every file in each directory named, in name order. A fault or a failed check
// of the target aborts; exit status 1 when nothing was found to run.
#include "corpus_files.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The target's entry for one input: the expression target's unless the build names another.
#ifndef VARNEL_FUZZ_ENTRY
#define VARNEL_FUZZ_ENTRY FuzzExpressionAllOperations
#endif
void VARNEL_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const std::vector<fs::path> files = CorpusFiles(argc, argv);
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "fuzz_replay: cannot read %s\n", file.c_str());
            return 1;
        }
        const std::string data((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        std::printf("%s\n", file.filename().c_str());
        std::fflush(stdout);
        VARNEL_FUZZ_ENTRY(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    }
    std::printf("fuzz_replay: ran %zu inputs\n", files.size());
    return files.empty() ? 1 : 0;
}
