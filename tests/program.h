// The program's own code, compiled into a test or the fuzz target. Its
// entry point is renamed so the runner's main can be the one that starts;
// everything else is used exactly as the program defines it. Include it in
// one source file per executable, since it defines the program's globals.
#pragma once

// The standard headers come first so the rename below cannot touch them.
#include <iostream>

#define main mergesort_main
#include "main.cpp" // NOLINT(bugprone-suspicious-include)
#undef main
