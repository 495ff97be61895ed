// SPDX-License-Identifier: MIT
// Results must not depend on the process's locale: under a global locale whose decimal
// separator is a comma, the library gives the same values and messages, and varnel-calc
// started in such a locale prints the same output.
#include "Expression.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

using Varnel::Math::Expression;

namespace {

// The set-up (build.sh) generates de_DE.UTF-8; any of the others serves as well.
const char* const kCommaLocales[] = {"de_DE.UTF-8", "de_DE.utf8",  "fr_FR.UTF-8", "fr_FR.utf8",
                                     "nl_NL.UTF-8", "ru_RU.UTF-8", "de_DE",       "fr_FR"};

// The name of an installed locale with a decimal comma, or "" when there is none.
std::string FindCommaLocale() {
    for (const char* name : kCommaLocales) {
        if (std::setlocale(LC_ALL, name) == nullptr)
            continue;
        const bool comma = std::strcmp(std::localeconv()->decimal_point, ",") == 0;
        std::setlocale(LC_ALL, "C");
        if (comma)
            return name;
    }
    return "";
}

std::string Bits(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return std::to_string(bits);
}

// Numbers with fractions and exponents in every place the library reads one: values,
// vector sizes (also where the guard against unsafe texts reads them), strings, and
// messages that quote the text.
const char* const kTexts[] = {
    "0.5 + 1.25e-3 * 2.75",
    "x * 1.5 + .25",
    "var v[0.4e1] := {1.5, 2.5, 3.5, 4.5}; v[3] + 0.5",
    "var x[0.4e1]; var z[3]; z := -x",
    "var x[.4e1]; var z[3]; z := x + 1",
    "var s := '1.5'; s == '1.5' ? 2.5 : 3.5",
    "1.5 +",
    "1,5",
};

std::vector<std::string> Results() {
    Expression expression;
    std::vector<std::string> results;
    for (const char* text : kTexts) {
        double computed = -1;
        const bool ok = expression.Compute(text, 0.5, &computed);
        results.push_back(text + std::string(": ") + Bits(expression.Execute(text)) + " " +
                          Bits(expression.Execute(text, 0.5, "x")) + " " +
                          Bits(expression.Derivative(text, 0.5, "x")) + " " +
                          (ok ? Bits(computed) : "failed") + " " + expression.Diagnose(text));
    }
    return results;
}

class Locale : public ::testing::Test {
protected:
    void SetUp() override {
        commaLocale_ = FindCommaLocale();
        if (commaLocale_.empty())
            GTEST_SKIP() << "no locale with a decimal comma is installed; generate one with "
                            "'localedef -i de_DE -f UTF-8 de_DE.UTF-8' (build.sh does)";
    }
    void TearDown() override { std::locale::global(std::locale::classic()); }

    std::string commaLocale_;
};

TEST_F(Locale, LibraryIgnoresTheGlobalLocale) {
    const std::vector<std::string> expected = Results();
    std::locale::global(std::locale(commaLocale_));
    ASSERT_STREQ(",", std::localeconv()->decimal_point);
    const std::vector<std::string> actual = Results();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], actual[i]);
}

TEST_F(Locale, ProgramOutputIgnoresTheEnvironmentLocale) {
    const std::vector<std::string> commaEnvironment = {"LC_ALL=" + commaLocale_,
                                                       "LANG=" + commaLocale_};
    for (const char* text : {"1/3", "0.5", "1e20", "-1.5e-7", "2.5 +", "var v[1]; v[1.5]"}) {
        SCOPED_TRACE(text);
        const child::Outcome plain = child::Run(VARNEL_CALC, {"varnel-calc", text}, {"LC_ALL=C"});
        const child::Outcome comma =
            child::Run(VARNEL_CALC, {"varnel-calc", text}, commaEnvironment);
        EXPECT_EQ(plain.out, comma.out);
        EXPECT_EQ(plain.err, comma.err);
        EXPECT_EQ(plain.status, comma.status);
        EXPECT_EQ(std::string::npos, comma.out.find(','));
    }
}

} // namespace
