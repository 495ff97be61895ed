// SPDX-License-Identifier: MIT
// The relative links of Markdown pages, checked against the files and headings they name.
//
// A link is [text](target), ![text](target) or a definition "[label]: target", outside
// fenced code blocks and code spans. A target with a scheme (https:, mailto:) is left
// alone. A relative target resolves when the file or directory it names, relative to the
// page, exists, and its #anchor, if any, is one that a heading of the named page (or of
// the page itself, for a bare #anchor) makes as GitHub makes them: the heading's text in
// lower case, with every character other than letters, digits, '_', '-' and blanks left
// out and each blank made a '-', and "-1", "-2", ... added to the second, third, ... of a
// repeated heading. Bytes outside ASCII are kept, as letters are.
#ifndef VARNEL_TESTS_DOC_LINKS_H
#define VARNEL_TESTS_DOC_LINKS_H

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace DocLinks {

struct Link {
    int line;
    std::string target;
};

struct Page {
    bool readable = false;
    std::vector<std::string> anchors; // in the order of the headings
    std::vector<Link> links;
};

struct Broken {
    std::string page;
    int line; // 0 for a page that cannot be read
    std::string target;
    std::string reason;
};

// The line without its code spans: a run of backticks up to the next run of as many.
inline std::string WithoutCodeSpans(const std::string& line) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '`') {
            out += line[i++];
            continue;
        }
        std::size_t run = 0;
        while (i + run < line.size() && line[i + run] == '`')
            ++run;
        std::size_t close = i + run;
        bool closed = false;
        while ((close = line.find(std::string(run, '`'), close)) != std::string::npos) {
            const std::size_t end = close + run;
            if (end == line.size() || line[end] != '`') {
                closed = true;
                break;
            }
            while (close < line.size() && line[close] == '`')
                ++close;
        }
        if (!closed) { // an unmatched run is literal text
            out.append(run, '`');
            i += run;
            continue;
        }
        out += ' ';
        i = close + run;
    }
    return out;
}

// The target of a link whose "(" is at open: up to the matching ")", without a title
// ("target "title"") or angle brackets. npos in *end when the link is not closed.
inline std::string TargetAt(const std::string& text, std::size_t open, std::size_t* end) {
    int depth = 0;
    std::size_t i = open;
    for (; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            break;
    }
    if (i >= text.size()) {
        *end = std::string::npos;
        return std::string();
    }
    *end = i;
    std::string target = text.substr(open + 1, i - open - 1);
    const std::size_t first = target.find_first_not_of(' ');
    target = first == std::string::npos ? std::string() : target.substr(first);
    if (!target.empty() && target[0] == '<') {
        const std::size_t close = target.find('>');
        return target.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return target.substr(0, target.find(' '));
}

// A heading's text as it reads: the texts of its links instead of the links.
inline std::string LinkTexts(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t mark = text.find("](", i);
        const std::size_t open = text.rfind('[', mark);
        if (mark == std::string::npos || open == std::string::npos || open < i) {
            out += text.substr(i);
            break;
        }
        std::size_t end = 0;
        TargetAt(text, mark + 1, &end);
        if (end == std::string::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open - i) + text.substr(open + 1, mark - open - 1);
        i = end + 1;
    }
    return out;
}

inline std::string Anchor(const std::string& heading) {
    std::string anchor;
    for (const char c : LinkTexts(heading)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_' || c == '-')
            anchor += c;
        else if (c >= 'A' && c <= 'Z')
            anchor += static_cast<char>(c - 'A' + 'a');
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

inline bool HasScheme(const std::string& target) {
    const std::size_t colon = target.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    return std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
                       });
}

inline Page Read(std::istream& in) {
    Page page;
    page.readable = static_cast<bool>(in);
    std::map<std::string, int> seen;
    std::string fence; // the run of ``` or ~~~ that opened the current code block
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent != std::string::npos && indent < 4 &&
            (line[indent] == '`' || line[indent] == '~')) {
            const std::size_t run = line.find_first_not_of(line[indent], indent) - indent;
            const std::string marks = line.substr(indent, std::min(run, line.size() - indent));
            if (marks.size() >= 3) {
                if (fence.empty())
                    fence = marks;
                else if (marks[0] == fence[0] && marks.size() >= fence.size() &&
                         line.find_first_not_of(" \t", indent + marks.size()) == std::string::npos)
                    fence.clear();
                continue;
            }
        }
        if (!fence.empty())
            continue;
        if (indent != std::string::npos && indent < 4 && line[indent] == '#') {
            const std::size_t level = line.find_first_not_of('#', indent) - indent;
            const std::size_t start = indent + level;
            if (level <= 6 && (start == line.size() || line[start] == ' ')) {
                std::string text = line.substr(std::min(start, line.size()));
                text.erase(text.find_last_not_of(" #") + 1); // closing #s
                text.erase(0, text.find_first_not_of(' '));
                const std::string anchor = Anchor(text);
                const int repeat = seen[anchor]++;
                page.anchors.push_back(repeat == 0 ? anchor
                                                   : anchor + "-" + std::to_string(repeat));
            }
        }
        const std::string text = WithoutCodeSpans(line);
        // A definition "[label]: target".
        if (indent != std::string::npos && indent < 4 && text[indent] == '[') {
            const std::size_t close = text.find("]:", indent);
            if (close != std::string::npos && text.find(']', indent) == close) {
                std::string target = text.substr(close + 2);
                target.erase(0, target.find_first_not_of(' '));
                page.links.push_back({number, target.substr(0, target.find(' '))});
                continue;
            }
        }
        for (std::size_t mark = text.find("]("); mark != std::string::npos;
             mark = text.find("](", mark + 2)) {
            if (text.rfind('[', mark) == std::string::npos)
                continue;
            std::size_t end = 0;
            const std::string target = TargetAt(text, mark + 1, &end);
            if (end != std::string::npos)
                page.links.push_back({number, target});
        }
    }
    return page;
}

inline Page ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return Read(in);
}

// The pages a path stands for: a file itself; a directory its README.md, if there is one,
// and the .md files of its doc/ directory, in order of their names.
inline std::vector<std::filesystem::path> PagesOf(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(path, error))
        return {path};
    std::vector<fs::path> pages;
    if (fs::exists(path / "README.md", error))
        pages.push_back(path / "README.md");
    std::vector<fs::path> docs;
    for (const fs::directory_entry& entry : fs::directory_iterator(path / "doc", error))
        if (entry.path().extension() == ".md")
            docs.push_back(entry.path());
    std::sort(docs.begin(), docs.end());
    pages.insert(pages.end(), docs.begin(), docs.end());
    return pages;
}

// Every link of the pages that does not resolve; *linksChecked counts the relative ones.
inline std::vector<Broken> Check(const std::vector<std::filesystem::path>& pages,
                                 std::size_t* linksChecked) {
    namespace fs = std::filesystem;
    std::map<fs::path, Page> read;
    const auto pageAt = [&read](const fs::path& path) -> const Page& {
        std::error_code error;
        fs::path key = fs::weakly_canonical(path, error);
        if (error)
            key = path;
        auto found = read.find(key);
        if (found == read.end())
            found = read.emplace(key, ReadFile(path)).first;
        return found->second;
    };
    std::vector<Broken> broken;
    *linksChecked = 0;
    for (const fs::path& path : pages) {
        const Page& page = pageAt(path);
        if (!page.readable) {
            broken.push_back({path.string(), 0, "", "cannot read the page"});
            continue;
        }
        for (const Link& link : page.links) {
            if (HasScheme(link.target))
                continue;
            ++*linksChecked;
            const std::size_t hash = link.target.find('#');
            const std::string file = link.target.substr(0, hash);
            const fs::path named = file.empty() ? path : path.parent_path() / file;
            std::error_code error;
            if (link.target.empty() || !fs::exists(named, error)) {
                broken.push_back({path.string(), link.line, link.target, "no such file"});
                continue;
            }
            if (hash == std::string::npos)
                continue;
            const std::string anchor = link.target.substr(hash + 1);
            if (named.extension() != ".md") {
                broken.push_back({path.string(), link.line, link.target,
                                  "an anchor into a file that is not a page"});
                continue;
            }
            const Page& target = pageAt(named);
            if (std::find(target.anchors.begin(), target.anchors.end(), anchor) ==
                target.anchors.end())
                broken.push_back({path.string(), link.line, link.target,
                                  "no heading of the page makes #" + anchor});
        }
    }
    return broken;
}

} // namespace DocLinks

#endif
