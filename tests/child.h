// The machinery under the harness, shared by process.cpp and terminal.cpp:
// descriptors, a started program, and the clock that every wait on it
// counts.
//
// A wait's deadline is on the program's own time (own_clock.h), through
// the kernel's own clock, so that a preloaded library that fakes or freezes
// the time cannot stop it. A wait that reaches its deadline fails the test,
// saying "timed out", with the deadline and what the program was doing.
#pragma once

#include "process.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Throws the harness's own failure, `what` and errno's text: the
// environment failed, not the program.
[[noreturn]] void fail(const std::string &what);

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
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
    Pipe();
};

void set_non_blocking(int fd);
Fd open_or_fail(const char *path, int flags);

// The status of a program killed at its deadline.
constexpr int kTimedOut = -1;

class Child;

// One wait's deadline, from its start, on the program's own time. Once a
// wait in this process has reached its deadline, every later one has
// passed already: a program that hangs once hangs again.
class Deadline {
  public:
    // `what` names the wait in the failure, such as "awaiting n=".
    Deadline(const Child &program, std::string what);
    // A wait that began as the program was started, with no CPU time used:
    // one that ends within a tenth of a second never looks at the program.
    static Deadline since_start(const Child &program, std::string what);

    // How long to wait before looking again, in milliseconds, at most a
    // tenth of a second; 0 once the deadline has passed, when the wait
    // takes what is there, and calls time_out if nothing is.
    int look_ms();
    // Fails the test: the deadline passed with nothing to show. Every later
    // look then finds it passed.
    void time_out();

  private:
    Deadline(const Child &program, std::string what, bool since_start);

    // A look at the program: when, its CPU time (all its threads') and
    // its state, '?' where /proc does not show it; and this process's own
    // wait for a CPU so far.
    struct Sample {
        std::int64_t at_ns = 0;
        std::int64_t cpu_ns = 0;
        char state = '?';
        std::int64_t queued_ns = 0;
    };
    Sample sample() const;
    // Counts the stretch between two looks.
    void count(const Sample &was, const Sample &is);
    std::int64_t own_ns() const;

    const Child &program_;
    std::string what_;
    std::int64_t limit_ns_;
    Sample first_;
    Sample last_;
    std::int64_t own_ns_ = 0;
    std::int64_t stall_ns_ = 0; // of the present stretch in state D
    bool passed_;
    bool reported_ = false;
};

// A process found in /proc: its pid here, and its folder there.
struct Found {
    pid_t pid;
    std::string proc;
};
// The processes whose parent is the one whose folder in /proc is `proc`,
// found through /proc, as no call lists them; false, with `why` set, when
// /proc cannot show them.
bool children(const std::string &proc, std::vector<Found> &found,
              std::string &why);
// Why a process that a program leaves running cannot be found and killed
// here, said once on standard error, or null when it can: this process
// must be a child subreaper and read its children in /proc.
const char *leftovers_unseen();
// A process's name and pid from its folder in /proc: "mergesort (pid 12)".
std::string named(const std::string &proc);

// A started program: killed and reaped at the end of its scope, with every
// process it started and left running. Should the program have ended by
// itself and left one, the test fails, saying "the program left a process
// running".
class Child {
  public:
    // Starts the program with the descriptors as its 0, 1 and 2; -1 leaves
    // one closed. Of `s`, only the file limit and the ignored signals count.
    // `terminal`, when not -1: the program leads a session of its own, with
    // its descriptor of that number, a terminal, as the controlling terminal.
    // Throws, saying why, when the harness cannot start it.
    Child(int in, int out, int err, const Streams &s, int terminal = -1);
    ~Child() { reap(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return pid_; }
    // When the program was started, on the kernel's monotonic clock.
    std::int64_t started_ns() const { return started_ns_; }
    // The program's folder in /proc as this process's /proc names it, which
    // is not by pid() under a PID namespace whose /proc is its parent's;
    // empty when /proc does not show it, and unwatched() says why.
    const std::string &proc() const;
    const std::string &unwatched() const;
    // The state the program is in and the call it waits in.
    std::string doing() const;
    // Waits for the exit, and kills the program at the deadline. Returns
    // the status, or kTimedOut. The program stays a zombie until reaped, so
    // that what it wrote is read back on its own clock.
    int wait(Deadline &deadline);
    int pidfd() const { return pidfd_.get(); }

  private:
    void reap();

    pid_t pid_ = -1;
    std::int64_t started_ns_ = 0;
    Fd pidfd_;
    // Found when first asked for.
    mutable bool found_ = false;
    mutable std::string proc_;
    mutable std::string unwatched_;
};

// Waits until `fd` is ready for `events`; false at the deadline.
bool ready(int fd, short events, Deadline &deadline);

// Appends what `fd` gives to `s` until it ends, `s` ends with `text` or the
// deadline passes.
void read_until(int fd, std::string &s, const std::string &text,
                Deadline &deadline);

bool ends_with(const std::string &s, const std::string &text);

// A live pipe from the program and where what arrives on it goes.
struct Live {
    int fd;
    std::string *to;
};

// Reads each of `live` as it comes, whichever has something, until all have
// ended or the deadline passes: a program that fills one pipe while the
// other is waited on would otherwise block there for good.
void read_together(std::vector<Live> live, Deadline &deadline);

// Writes all of `bytes` to `fd`, which may be non-blocking.
void write_all(int fd, const std::string &bytes, Deadline &deadline);
