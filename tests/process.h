// Runs the built mergesort as a child process, the way a shell starts it:
// default signal dispositions, an empty signal mask and only descriptors 0
// to 2, whatever the test runner itself inherited. Every read, write and
// wait has a deadline of 4 seconds, so a program that hangs or waits for
// input that never comes fails its test within seconds. A slow builder
// stretches them all by the factor MERGESORT_TEST_DEADLINE_SCALE gives (a
// positive number; 1 when unset), and once one run has hung, every later
// run in the same test process fails at once rather than wait again.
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
// free one is the stream the row closed, which would then be open.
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
    int status;      // exit status, 128 + signal number, or -1 when the
                     // program was killed at its deadline
};

// Runs the program to its end with `input` as its whole standard input.
Outcome run_program(const std::string &input, const Streams &streams = {});

// The call the program is asleep in when the terminal hangs up.
enum class Blocked {
    reading, // waits for an answer
    writing, // waits for the terminal to take its output
};

// The kernel's struct sigaction, set and read past glibc, which refuses its
// own signals 32 and 33, and held as bytes, as its layout differs between
// architectures. On every Linux all zeros is SIG_DFL with no flags and an
// empty mask, and none has a larger one. To set any other disposition, read
// back one that glibc has set.
struct KernelSigaction {
    alignas(16) unsigned char bytes[256] = {};
};

// Sets signal `sig` to `act` through the system call itself, when not null,
// keeping the disposition it had in `old` when given; returns the call's
// result, with errno set on failure. Safe between fork and exec.
long kernel_sigaction(int sig, const KernelSigaction *act,
                      KernelSigaction *old = nullptr);

// The size of the kernel's signal set in bytes, as the kernel itself
// accepts it: 8 on most architectures, 16 on mips; 0 if none was accepted.
std::size_t kernel_sigset_size();

// A run at a terminal that hangs up, as when its window is closed: a
// pseudo-terminal is the program's controlling terminal and its standard
// input and output, unless a pipe takes the place of one of them (never
// both); standard error is a pipe.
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
// arrived: at the terminal, only what arrived before the hang-up.
Outcome hang_up(const AtTerminal &t);

// Why hang_up cannot run here, or null when it can: it sees which call the
// program waits in through /proc, which must give this process's own call
// numbers, and under an emulator of another architecture gives the host's.
const char *hang_up_unavailable();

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
    // The exit status, or -1 if the program has not exited by the
    // deadline.
    int wait();
    pid_t pid() const;

  private:
    struct Running; // the pipes and the child, kept in process.cpp
    std::unique_ptr<Running> running_;
};
