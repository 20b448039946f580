// The program at a pseudo-terminal that hangs up, as when its window is
// closed, while the program is asleep in the call a row names.
#pragma once

#include "process.h"

#include <string>
#include <vector>

// The call the program is asleep in when the terminal hangs up.
enum class Blocked {
    reading, // waits for an answer
    writing, // waits for the terminal to take its output
};

// A run at a terminal that hangs up: a pseudo-terminal is the program's
// controlling terminal and its standard input and output, unless a pipe
// takes the place of one of them (never both); standard error is a pipe.
struct AtTerminal {
    // Written once the count's prompt has arrived: typed at the terminal,
    // or written to the input pipe.
    std::string typed = {};
    // The output that must arrive after `typed`, before the hang-up.
    std::string awaited = {};
    // Once `awaited` has arrived and the program is asleep in this call,
    // the terminal hangs up.
    Blocked blocked = Blocked::reading;
    bool input_from_pipe = false;
    bool output_to_pipe = false;
    // Written to the input pipe, held open to the end, after the hang-up.
    std::string after = {};
    // Signals the program starts with ignored.
    std::vector<int> ignored = {};
};

// Runs the program at a terminal that hangs up. `out` is all the output that
// arrived: at the terminal, only what arrived before the hang-up. Throws
// Unavailable (process.h) when /proc does not show the call the program is
// in, as for a program that may not be read.
Outcome hang_up(const AtTerminal &t);

// Why hang_up cannot run here, or null when it can: it sees which call the
// program waits in through /proc, which must be readable and give this
// process's own call numbers, and under an emulator of another
// architecture gives the host's.
const char *hang_up_unavailable();
