// SPDX-License-Identifier: MIT
// varnel-calc's own main, renamed so that the fuzz target runs the program's whole path
// (evaluation, diagnosis, printing and the status) in-process.
#define main VarnelCalcMain
#include "../src/main.cpp"
#undef main
