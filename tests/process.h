// Runs the built mergesort as a child process, the way a user or a script
// meets it: bytes on standard input, bytes and a status back. Every wait is
// bounded, so a program that hangs or waits for input that never comes
// fails its test within seconds.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

// How long any one wait for the program may take: its whole run, one
// prompt, its exit. Generous for a run under valgrind, short for a hang.
constexpr std::chrono::seconds kDeadline(10);

// The status of a program killed at its deadline.
constexpr int kTimedOut = -1;

// Where the child's standard output goes.
enum class Stdout { captured, dev_full, closed };

struct Outcome {
    std::string out; // empty unless captured
    std::string err;
    int status; // exit status, 128 + signal number, or kTimedOut
};

// Runs the program to its end with `input` as its whole standard input.
Outcome run_program(const std::string &input, Stdout where = Stdout::captured);

// The same, with standard output on a regular file that may grow to no more
// than `limit` bytes: a write past it fails with EFBIG, as on a full disk.
Outcome run_program_with_file_limit(const std::string &input, long limit);

// The program started with pipes on its standard input and output, for a
// dialogue in which each answer is written only after its prompt is seen.
// Standard error goes into the same pipe as standard output, so the two
// arrive in the order a console shows them.
class Dialogue {
  public:
    Dialogue();
    ~Dialogue();
    Dialogue(const Dialogue &) = delete;
    Dialogue &operator=(const Dialogue &) = delete;

    // Reads output until it ends with `text` and returns whatever arrived;
    // returns early on end of output or at the deadline.
    std::string await(const std::string &text);
    void answer(const std::string &text);
    // Closes the program's standard input: end of input from then on.
    void hang_up();
    // Reads the rest of the output until the program closes it, or until
    // the deadline when it does not.
    std::string rest();
    // The exit status, or kTimedOut if the program has not exited by the
    // deadline.
    int wait();

  private:
    bool read_some(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
};
