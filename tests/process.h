// Runs the built mergesort as a child process, the way a shell starts it:
// default signal dispositions, an empty signal mask and only descriptors 0
// to 2, whatever the test runner itself inherited. Every read, write and
// wait has a deadline of 4 seconds of the program's own time (own_clock.h
// says how it counts), times MERGESORT_TEST_DEADLINE_SCALE, so a program that
// hangs or waits for input that never comes fails its test within seconds,
// saying "timed out" and what it was doing; once one run has hung, every
// later run in the same test process fails at once rather than wait again.
// Where the harness cannot make a run, the test fails saying so, and
// blames the environment.
//
// The test process itself is set up once, before any test runs, in
// process.cpp: SIGCHLD at its default, so that no runner that ignores it
// has the children reaped before they are waited for, and SIGPIPE ignored,
// so that a write to a program that has ended fails the test rather than
// killing it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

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
    file,        // a regular file, which the file limit caps, read back
                 // into the Outcome after the exit
    pipe,        // a pipe, which the file limit does not touch, read into
                 // the Outcome as the program writes
    dev_full,    // writes fail with ENOSPC
    closed,      // writes fail with EBADF
    broken_pipe, // a pipe whose reader has gone: writes raise SIGPIPE
    full_pipe,   // a non-blocking pipe with `room` bytes of room left: a
                 // write that does not fit fails with EAGAIN; what fits is
                 // read back into the Outcome after the exit
};

// A run with a stream closed starts the program without LD_PRELOAD: a
// preloaded library opens descriptors of its own at start, and the lowest
// free one is the stream the row closed, which would then be open. For the
// same reason such a run cannot go where /etc/ld.so.preload lists one.
struct Streams {
    Input in = Input::file;
    Output out = Output::file;
    Output err = Output::pipe;
    // The room a full_pipe has left, in bytes.
    std::size_t room = 0;
    // Caps the size of any file the child writes; none when empty.
    std::optional<std::size_t> file_limit = {};
    // Signals the child starts with ignored, as from a parent that ignores
    // them, in place of the default; for example SIGXFSZ, so that a write
    // past the file limit fails with EFBIG, as on a full disk, instead of
    // ending the program.
    std::vector<int> ignored = {};
};

struct Outcome {
    std::string out; // empty unless read back
    std::string err; // empty unless read back
    int status = 0;  // exit status, 128 + signal number, or -1 when the
                     // program was killed at its deadline
};

// Runs the program to its end with `input` as its whole standard input.
// Throws Unavailable for a run with a stream closed where the loader
// preloads a library from /etc/ld.so.preload into the program: that
// library's descriptors would take the closed stream's number.
Outcome run_program(const std::string &input, const Streams &streams = {});

// Thrown where the harness cannot make or watch a run as the row needs,
// for the row to skip, saying why: the fault is the environment's.
struct Unavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The words of MERGESORT_RUN_UNDER, which the program is started under (a
// valgrind or emulator command); none when it is unset or empty.
std::vector<std::string> run_under();

// MERGESORT_TEST_DEADLINE_SCALE, the factor for every deadline: plain
// decimal digits, with a point between digits if any, from 0.1 to 1000; 1
// when unset or empty. Anything else throws, naming it.
double deadline_scale();

// The program started with pipes on its standard input and output, for a
// dialogue in which each answer is written only after its prompt is seen.
// Standard error goes into the same pipe as standard output, so the two
// arrive in the order a console shows them. The program is killed and
// reaped at the end of the scope.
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
    // The exit status, or -1 if the program has not exited by the
    // deadline, and then it is gone.
    int wait();
    pid_t pid() const;
    // The program's folder in /proc; empty when this process's /proc does
    // not show it, and then `unwatched` says why.
    std::string proc(std::string &unwatched) const;

  private:
    struct Running; // the pipes and the child, kept in process.cpp
    std::unique_ptr<Running> running_;
};
