// Runs the built mergesort as a child process, the way a shell starts it:
// default signal dispositions, an empty signal mask and only descriptors 0
// to 2, whatever the test runner itself inherited. Every read, write and
// wait is bounded, so a program that hangs or waits for input that never
// comes fails its test within seconds.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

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
};

struct Streams {
    Input in = Input::file;
    Output out = Output::captured;
    Output err = Output::captured;
};

struct Outcome {
    std::string out; // empty unless captured
    std::string err; // empty unless captured
    int status;      // exit status, 128 + signal number, or kTimedOut
};

// Runs the program to its end with `input` as its whole standard input.
Outcome run_program(const std::string &input, const Streams &streams = {});

// The same, with standard output on a regular file that may grow to no more
// than `limit` bytes: a write past it fails with EFBIG, as on a full disk.
Outcome run_program_with_file_limit(const std::string &input, long limit);

// Owns a file descriptor, and closes it at the end of its scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : fd_(other.release()) {}
    Fd &operator=(Fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    // Closes the descriptor held, if any, and holds `fd` instead.
    void reset(int fd = -1);
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Owns a started program: kills and reaps it at the end of its scope unless
// it has been waited for.
class Child {
  public:
    Child() = default;
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Starts the program. The descriptors become its 0, 1 and 2; -1 leaves
    // one closed. A `file_limit` of 0 or more caps the size of any file it
    // writes.
    void start(int in, int out, int err, long file_limit = -1);
    pid_t pid() const { return pid_; }
    // Waits for the exit, reading `drain` into `drained` meanwhile so the
    // child never blocks on a full pipe; kills the child at the deadline.
    // Returns the status, or kTimedOut.
    int wait(int drain, std::string &drained);

  private:
    pid_t pid_ = -1;
};

// The program started with pipes on its standard input and output, for a
// dialogue in which each answer is written only after its prompt is seen.
// Standard error goes into the same pipe as standard output, so the two
// arrive in the order a console shows them.
class Dialogue {
  public:
    Dialogue();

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
    pid_t pid() const { return child_.pid(); }

  private:
    Fd in_;
    Fd out_;
    Child child_;
    std::string pending_;
};
