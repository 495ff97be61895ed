// SPDX-License-Identifier: MIT
// Prints, for every file of the directories and files named, in name order, what the text
// (the part before the first 0x1f byte, as the fuzz target reads it) gives through each
// operation, every double as its 64 bits in hex: Compute without values (with its status),
// Execute with x as a constant, Execute with the constants x and y, and a Function of x at
// 0.5. Two runs, before and after a change of the engine, are compared with diff.
#include "Expression.h"
#include "Function.h"
#include "corpus_files.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::uint64_t Bits(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double FunctionValue(const std::string& text) {
    try {
        Varnel::Math::Function function(text, {"x"});
        return function(0.5);
    } catch (...) {
        return -12345.5; // the text does not compile as a Function
    }
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const std::vector<fs::path> files = CorpusFiles(argc, argv);
    Varnel::Math::Expression expression;
    for (const fs::path& file : files) {
        const std::string text = CorpusText(file);
        double computed = -12345.5;
        const bool ok = expression.Compute(text, &computed);
        const double executed = expression.Execute(text, 0.5, "x");
        const double multi =
            expression.Execute(text, std::map<std::string, double>{{"x", 0.5}, {"y", 2}});
        std::printf("%s %d %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n",
                    file.filename().c_str(), ok ? 1 : 0, Bits(computed), Bits(executed),
                    Bits(multi), Bits(FunctionValue(text)));
        std::fflush(stdout);
    }
    return files.empty() ? 1 : 0;
}
