// SPDX-License-Identifier: MIT
// The files that the arguments name, a directory standing for the regular files in it,
// sorted so that every run reads them in the same order.
#ifndef VARNEL_FUZZ_CORPUS_FILES_H
#define VARNEL_FUZZ_CORPUS_FILES_H

#include <algorithm>
#include <filesystem>
#include <vector>

inline std::vector<std::filesystem::path> CorpusFiles(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

#endif
