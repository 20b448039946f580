// An independent model of the whole dialogue, written from the program's
// documented behaviour with a scanner of its own rather than std::istream.
#pragma once

#include <string>

struct Prediction {
    std::string out;
    std::string err;
};

// What the program writes for `input` on its standard input.
Prediction predict(const std::string &input);
