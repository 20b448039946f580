// Runs the built mergesort as a child process, the way a user or a script
// meets it: bytes on standard input, bytes and a status back.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

// Where the child's standard output goes.
enum class Stdout { captured, dev_full, closed };

struct Outcome {
    std::string out; // empty unless Stdout::captured
    std::string err;
    int status; // exit status, or 128 + signal number
};

// Runs the program to its end with `input` as its whole standard input.
Outcome run_program(const std::string &input, Stdout where = Stdout::captured);

// The program started with pipes on its standard input and output, for a
// dialogue in which each answer is written only after its prompt is seen.
class Dialogue {
  public:
    Dialogue();
    ~Dialogue();
    Dialogue(const Dialogue &) = delete;
    Dialogue &operator=(const Dialogue &) = delete;

    // Reads standard output until it ends with `text` and returns whatever
    // arrived; returns early on end of output or when `limit` runs out.
    std::string await(const std::string &text,
                      std::chrono::seconds limit = std::chrono::seconds(30));
    void answer(const std::string &text);
    // Reads the rest of standard output until the program closes it.
    std::string rest(std::chrono::seconds limit = std::chrono::seconds(30));
    int wait();

  private:
    void close_input();
    bool read_some(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
};
