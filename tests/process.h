// Runs the built mergesort as a child process, the way a shell starts it:
// default signal dispositions, an empty signal mask and only descriptors 0
// to 2, whatever the test runner itself inherited. Every read, write and
// wait is bounded, so a program that hangs or waits for input that never
// comes fails its test within seconds.
//
// The test process itself is set up once, before any test runs, in
// process.cpp: SIGCHLD at its default, so that no runner that ignores it
// has the children reaped before they are waited for, and SIGPIPE ignored,
// so that a write to a program that has ended fails the test rather than
// killing it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// How long any one wait for the program may take: its whole run, one
// prompt, one answer, its exit. Generous for a run under valgrind, short
// for a hang.
constexpr std::chrono::seconds kDeadline(10);

// The status of a program killed at its deadline.
constexpr int kTimedOut = -1;

// What the child's standard input is.
enum class Input {
    file,         // a regular file holding the input
    closed,       // no descriptor 0 at all: reads fail with EBADF
    directory,    // reads fail with EISDIR
    write_only,   // open for writing only: reads fail with EBADF
    pending_pipe, // a non-blocking pipe holding the input, its writer
                  // still open: once drained, reads fail with EAGAIN
};

// What the child's standard output or standard error is.
enum class Output {
    captured,    // read back into the Outcome
    dev_full,    // writes fail with ENOSPC
    closed,      // writes fail with EBADF
    broken_pipe, // a pipe whose reader has gone: writes raise SIGPIPE
    full_pipe,   // a non-blocking pipe with kPipeRoom bytes of room left: a
                 // write that does not fit fails with EAGAIN; what fits is
                 // read back into the Outcome after the exit
};

// The room a full_pipe has left: less than the count-above-20 note, and
// than the read and write errors together, though the read error alone fits.
constexpr int kPipeRoom = 35;

// No limit on the size of the files the child writes.
constexpr long kNoLimit = -1;

struct Streams {
    Input in = Input::file;
    Output out = Output::captured;
    Output err = Output::captured;
    // Caps the size of any file the child writes, captured standard output
    // included; standard error, when captured, is a pipe it does not touch.
    long file_limit = kNoLimit;
    // Signals the child starts with ignored, as from a parent that ignores
    // them, in place of the default; for example SIGXFSZ, so that a write
    // past the file limit fails with EFBIG, as on a full disk, instead of
    // ending the program.
    std::vector<int> ignored = {};
};

struct Outcome {
    std::string out; // empty unless captured
    std::string err; // empty unless captured
    int status;      // exit status, 128 + signal number, or kTimedOut
};

// Runs the program to its end with `input` as its whole standard input.
Outcome run_program(const std::string &input, const Streams &streams = {});

// The program started with pipes on its standard input and output, for a
// dialogue in which each answer is written only after its prompt is seen.
// Standard error goes into the same pipe as standard output, so the two
// arrive in the order a console shows them. The program is killed at the
// end of the scope unless it has been waited for.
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
    void close_input();
    // Reads the rest of the output until the program closes it, or until
    // the deadline when it does not.
    std::string rest();
    // The exit status, or kTimedOut if the program has not exited by the
    // deadline.
    int wait();
    pid_t pid() const;

  private:
    struct Running; // the pipes and the child, kept in process.cpp
    std::unique_ptr<Running> running_;
};
