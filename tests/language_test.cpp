// SPDX-License-Identifier: MIT
// Every example of the language reference, doc/language.md, run through varnel-calc: a
// line "EXPRESSION -> OUTPUT" in a ```calc block must print OUTPUT on standard output
// with status 0, or, when OUTPUT starts with "varnel-calc:", print it as one line on
// standard error with status 1 and nothing on standard output.
//
// A ```lines block is one run of `varnel-calc -` with the block's lines as its input: a
// line "TEXT -> OUTPUT" must print OUTPUT (on standard output, or, when it starts with
// "varnel-calc:", on standard error), and every other line (a definition, a comment)
// nothing. The status is 1 exactly when some line fails.
#include "run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Example {
    int line;
    std::string expression;
    std::string output;
};

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The output is after the last " -> ", which no output contains.
std::vector<Example> ReadExamples(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::vector<Example> examples;
    std::string line;
    bool inBlock = false;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.compare(0, 3, "```") == 0) {
            inBlock = !inBlock && Trim(line.substr(3)) == "calc";
            continue;
        }
        if (!inBlock || Trim(line).empty())
            continue;
        const std::size_t arrow = line.rfind(" -> ");
        if (arrow == std::string::npos) {
            ADD_FAILURE() << path << ":" << number << ": no ' -> ' in a calc block: " << line;
            continue;
        }
        examples.push_back({number, Trim(line.substr(0, arrow)), Trim(line.substr(arrow + 4))});
    }
    EXPECT_FALSE(inBlock) << path << ": a calc block is not closed";
    return examples;
}

TEST(LanguageReference, EveryExamplePrintsWhatTheDocumentSays) {
    const std::vector<Example> examples = ReadExamples(VARNEL_LANGUAGE_DOC);
    ASSERT_FALSE(examples.empty()) << "no ```calc examples found in " << VARNEL_LANGUAGE_DOC;
    const std::string failurePrefix = "varnel-calc:";
    for (const Example& example : examples) {
        SCOPED_TRACE("doc/language.md:" + std::to_string(example.line) + ": " + example.expression);
        const Outcome run = RunProgram(VARNEL_CALC, {example.expression});
        if (example.output.compare(0, failurePrefix.size(), failurePrefix) == 0) {
            EXPECT_EQ("", run.out);
            EXPECT_EQ(example.output + "\n", run.err);
            EXPECT_EQ(1, run.status);
        } else {
            EXPECT_EQ(example.output, run.out);
            EXPECT_EQ("", run.err);
            EXPECT_EQ(0, run.status);
        }
    }
}

struct LinesBlock {
    int line; // where the block starts
    std::string input;
    std::string out;
    std::string err;
    bool fails = false;
};

std::vector<LinesBlock> ReadLinesBlocks(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::vector<LinesBlock> blocks;
    std::string line;
    bool inBlock = false;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.compare(0, 3, "```") == 0) {
            inBlock = !inBlock && Trim(line.substr(3)) == "lines";
            if (inBlock)
                blocks.push_back({number, "", "", ""});
            continue;
        }
        if (!inBlock)
            continue;
        LinesBlock& block = blocks.back();
        const std::size_t arrow = line.rfind(" -> ");
        if (arrow == std::string::npos) {
            block.input += line + "\n";
            continue;
        }
        block.input += line.substr(0, arrow) + "\n";
        const std::string output = Trim(line.substr(arrow + 4));
        if (output.compare(0, 12, "varnel-calc:") == 0) {
            block.err += output + "\n";
            block.fails = true;
        } else {
            block.out += output + "\n";
        }
    }
    EXPECT_FALSE(inBlock) << path << ": a lines block is not closed";
    return blocks;
}

TEST(LanguageReference, EveryBlockOfLinesPrintsWhatTheDocumentSays) {
    const std::vector<LinesBlock> blocks = ReadLinesBlocks(VARNEL_LANGUAGE_DOC);
    ASSERT_FALSE(blocks.empty()) << "no ```lines blocks found in " << VARNEL_LANGUAGE_DOC;
    for (const LinesBlock& block : blocks) {
        SCOPED_TRACE("doc/language.md:" + std::to_string(block.line));
        const Outcome run = RunProgramWithInput(VARNEL_CALC, {"-"}, block.input);
        EXPECT_EQ(block.out, run.out);
        EXPECT_EQ(block.err, run.err);
        EXPECT_EQ(block.fails ? 1 : 0, run.status);
    }
}

} // namespace
