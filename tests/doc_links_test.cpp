// SPDX-License-Identifier: MIT
// The link checker of the documents (doc_links.h) against planted faults, and the README
// as the way into every page of doc/. The documents themselves are checked by the test
// Documents.LinksResolve, which runs doc_links on the source tree.
#include "doc_links.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The parent directories are made first because an ofstream creates a file but no directory. The
// stream is a temporary, so the file is flushed and closed when the statement ends, and a checker
// called next reads the whole text.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A directory of pages for one test, removed afterwards.
class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name keep tests that run at the same time, in one build
        // tree or several, out of each other's directories.
        root_ = fs::temp_directory_path() /
                ("varnel-doc-links-" + std::to_string(::getpid()) + "-" + test->name());
        // A run that was killed before TearDown may have left a directory of the same name.
        fs::remove_all(root_);
        // These headings make the anchors title, lines-kept-across-a-run---and--i,
        // the-calculators-functions, with-a-link-in-it, repeat and repeat-1. In the second, the
        // colon and backticks drop out while each blank becomes a '-', so ": `-` and" turns into
        // "---and". The '#' inside the fence makes no anchor.
        Write(root_ / "b.md", "# Title\n"
                              "## Lines kept across a run: `-` and `-i`\n"
                              "### The calculator's functions\n"
                              "## With [a link](x.md) in it ##\n"
                              "## Repeat\n"
                              "## Repeat\n"
                              "```\n"
                              "# inside a code block\n"
                              "```\n");
        Write(root_ / "code.cpp", "int main() {}\n");
        fs::create_directories(root_ / "sub");
    }
    void TearDown() override { fs::remove_all(root_); }

    // "LINE:TARGET" of every broken link of a page holding the text.
    std::vector<std::string> BrokenIn(const std::string& text) {
        // Each call replaces a.md, so no case sees the links of the one before. Check keeps the
        // pages it has read only for the length of one call, so the new text is read.
        Write(root_ / "a.md", text);
        std::size_t checked = 0;
        std::vector<std::string> found;
        for (const DocLinks::Broken& b : DocLinks::Check({root_ / "a.md"}, &checked))
            found.push_back(std::to_string(b.line) + ":" + b.target);
        return found;
    }

    fs::path root_;
};

TEST_F(Pages, BrokenLinksAreFoundAndGoodOnesPass) {
    struct Case {
        const char* text;
        std::vector<std::string> broken;
    };
    const Case cases[] = {
        {"[page](b.md)", {}},
        {"[heading with code and a colon](b.md#lines-kept-across-a-run---and--i)", {}},
        {"[apostrophe, level 3](b.md#the-calculators-functions)", {}},
        {"[heading holding a link](b.md#with-a-link-in-it)", {}},
        {"[first of a repeat](b.md#repeat) [second](b.md#repeat-1)", {}},
        {"[no third repeat](b.md#repeat-2)", {"1:b.md#repeat-2"}},
        {"[heading in a code block](b.md#inside-a-code-block)", {"1:b.md#inside-a-code-block"}},
        {"[anchor in upper case](b.md#Title)", {"1:b.md#Title"}},
        {"[missing page](c.md)", {"1:c.md"}},
        {"[missing anchor](b.md#nowhere)", {"1:b.md#nowhere"}},
        {"# Here\n[own heading](#here)", {}},
        {"# Here\n[own missing heading](#there)", {"2:#there"}},
        {"[source file](code.cpp) [directory](sub/)", {}},
        {"[anchor into a source file](code.cpp#L1)", {"1:code.cpp#L1"}},
        {"[external](https://example.org/c.md#x) <mailto:a@b.org> [mail](mailto:a@b.org)", {}},
        {"```\n[in a fence](c.md)\n```\n~~~sh\n[in a tilde fence](c.md)\n~~~", {}},
        {"````\n```\n[fence inside a longer fence](c.md)\n````\n[after it](d.md)", {"5:d.md"}},
        {"`[](c.md)` and ``[x](c.md) ` [y](c.md)`` but [z](d.md)", {"1:d.md"}},
        {"[with a title](b.md \"Title\") [angle brackets](<b.md#repeat>)", {}},
        {"[label]: c.md\n[other]: b.md#title", {"1:c.md"}},
        {"![image](c.png)", {"1:c.png"}},
        {"two [one](c.md) and [two](d.md) on a line", {"1:c.md", "1:d.md"}},
        {"[empty]()", {"1:"}},
        {"[out of the directory](../elsewhere/b.md)", {"1:../elsewhere/b.md"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.broken, BrokenIn(c.text));
    }
}

TEST_F(Pages, LinksAcrossDirectoriesResolveFromThePageThatHoldsThem) {
    Write(root_ / "doc" / "one.md", "# One\n[back](../README.md#top) [sibling](two.md#two)\n");
    Write(root_ / "doc" / "two.md", "# Two\n[root page](../b.md#title)\n");
    Write(root_ / "README.md", "# Top\n[one](doc/one.md#one) [wrong level](one.md)\n");
    const std::vector<fs::path> pages = DocLinks::PagesOf(root_);
    // README.md comes first and the pages of doc/ follow sorted by name, since a directory
    // iterator promises no order.
    ASSERT_EQ((std::vector<fs::path>{root_ / "README.md", root_ / "doc" / "one.md",
                                     root_ / "doc" / "two.md"}),
              pages);
    std::size_t checked = 0;
    const std::vector<DocLinks::Broken> broken = DocLinks::Check(pages, &checked);
    // Two links in one.md, one in two.md and two in README.md; the broken one is counted too.
    EXPECT_EQ(5u, checked);
    // An assertion that ends the test, because broken[0] is read next.
    ASSERT_EQ(1u, broken.size());
    EXPECT_EQ((root_ / "README.md").string(), broken[0].page);
    EXPECT_EQ(2, broken[0].line);
    // From README.md this names one.md in the root, which does not exist; the page is in doc/.
    EXPECT_EQ("one.md", broken[0].target);
}

TEST_F(Pages, AnUnreadablePageIsReported) {
    std::size_t checked = 0;
    const std::vector<DocLinks::Broken> broken = DocLinks::Check({root_ / "absent.md"}, &checked);
    ASSERT_EQ(1u, broken.size());
    EXPECT_EQ(0, broken[0].line);
}

// A page that nothing links to is found by nobody reading from the front door.
TEST(Documents, TheReadmeLinksToEveryPageOfDoc) {
    const fs::path source = VARNEL_SOURCE_DIR;
    const DocLinks::Page readme = DocLinks::ReadFile(source / "README.md");
    ASSERT_TRUE(readme.readable);
    std::set<std::string> linked;
    // A link to a heading counts as a link to its page, so the anchor is cut off; without a '#',
    // find gives npos and substr keeps the whole target.
    for (const DocLinks::Link& link : readme.links)
        linked.insert(link.target.substr(0, link.target.find('#')));
    std::size_t pages = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(source / "doc")) {
        if (entry.path().extension() != ".md")
            continue;
        ++pages;
        // The comparison is by spelling, not by file: the README has to write doc/NAME.md exactly,
        // and ./doc/NAME.md would not count.
        EXPECT_EQ(1u, linked.count("doc/" + entry.path().filename().string()))
            << "README.md does not link to doc/" << entry.path().filename().string();
    }
    // With no page in doc/ the loop would check nothing and the test would pass.
    EXPECT_GT(pages, 0u);
}

} // namespace
