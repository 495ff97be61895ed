// SPDX-License-Identifier: MIT
// The files that the arguments name, a directory standing for the regular files in it,
// sorted so that every run reads them in the same order.
#ifndef VARNEL_FUZZ_CORPUS_FILES_H
#define VARNEL_FUZZ_CORPUS_FILES_H

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

// The text of a corpus file as the fuzz target reads it: up to the first 0x1f byte.
inline std::string CorpusText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return data.substr(0, data.find('\x1f'));
}

#endif
