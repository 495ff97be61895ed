// SPDX-License-Identifier: MIT
// Texts that run far past any small time limit, one for each way the engine can spend
// its time: loops without end, loops of few but heavy iterations, long runs of
// whole-vector statements with no loop, string operations whose cost is the product of
// two lengths, the declaration of a huge vector, a compile that takes long, and a text
// whose every evaluation is slow (for the calculus operations, which evaluate it many
// times). Shared by the time-bound test and the limits table in bench/.
#ifndef VARNEL_TESTS_HEAVY_TEXTS_H
#define VARNEL_TESTS_HEAVY_TEXTS_H

#include <string>
#include <vector>

namespace heavy {

enum class Cost {
    Compile,    // the time goes into compiling
    Evaluation, // into every evaluation
    Repeated,   // into evaluating many times: one evaluation takes about 0.2 s
};

struct Text {
    const char* name;
    std::string text;
    Cost cost;
};

// n copies of piece.
inline std::string Repeat(const std::string& piece, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += piece;
    return text;
}

// Each text reads x (0 unless the operation sets it) so that every operation can run it.
inline std::vector<Text> Texts() {
    const std::string doubled16 = "var s := 'a';" + Repeat(" s += s;", 16);
    const std::string doubled18 = "var s := 'a';" + Repeat(" s += s;", 18);
    return {
        {"endless loop", "var i := x; while (i < 1) { i *= 1 }; i", Cost::Evaluation},
        {"heavy iterations (vector)",
         "var v[20000000]; for (var i := 0; i < 1000; i += 1) { v := v + x }; v[0]",
         Cost::Evaluation},
        {"heavy iterations (string)",
         "var s := 'ab'; var n := x; for (var i := 0; i < 100; i += 1) "
         "{ s += s; n += s[] }; n",
         Cost::Evaluation},
        {"vector statements in a row", "var w[10000000];" + Repeat(" w += x;", 2000) + " w[0]",
         Cost::Evaluation},
        {"like on long strings", doubled16 + " var p := '*' + s + 'b'; ((s + s) like p) + x",
         Cost::Evaluation},
        {"in on long strings", doubled18 + " var t := s + 'b'; (t in (s + s)) + x",
         Cost::Evaluation},
        {"huge vector declared", "var v[200000000]; v[1] + x", Cost::Compile},
        {"long compile", Repeat("x+", 600000) + "x", Cost::Compile},
        {"slow evaluation",
         "var s := 0; for (var i := 0; i < 10000000; i += 1) { s += sin(i * x) }; s",
         Cost::Repeated},
    };
}

} // namespace heavy

#endif
