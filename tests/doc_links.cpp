// SPDX-License-Identifier: MIT
// doc_links PATH...: checks that every relative link and #anchor of the pages resolves
// (doc_links.h). A PATH that is a directory stands for its README.md and doc/*.md, as the
// source tree and an installed documentation directory lay them out. Each broken link is
// one line on standard error; the status is 1 when a link is broken, a page cannot be read
// or the pages hold no relative link at all (which would leave nothing checked).
#include "doc_links.h"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: doc_links PAGE_OR_DIRECTORY...\n";
        return 2;
    }
    std::vector<std::filesystem::path> pages;
    for (int i = 1; i < argc; ++i) {
        const std::vector<std::filesystem::path> more = DocLinks::PagesOf(argv[i]);
        if (more.empty()) {
            std::cerr << "doc_links: " << argv[i] << " holds neither README.md nor doc/*.md\n";
            return 1;
        }
        pages.insert(pages.end(), more.begin(), more.end());
    }
    std::size_t checked = 0;
    const std::vector<DocLinks::Broken> broken = DocLinks::Check(pages, &checked);
    for (const DocLinks::Broken& b : broken)
        std::cerr << b.page << ":" << b.line << ": " << b.target << ": " << b.reason << "\n";
    if (!broken.empty())
        return 1;
    if (checked == 0) {
        std::cerr << "doc_links: the pages hold no relative link\n";
        return 1;
    }
    std::cout << "doc_links: " << checked << " relative links in " << pages.size()
              << " pages resolve\n";
    return 0;
}
