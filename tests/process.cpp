#include "process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// How long any one wait for the program may take: its whole run, one
// prompt, one answer, its exit. Generous for a run under valgrind, short
// for a hang.
constexpr std::chrono::seconds kDeadline(10);

// The status of a program killed at its deadline.
constexpr int kTimedOut = -1;

// The test process's own signal state, set once before any test runs. A
// runner that ignores SIGCHLD would have the children reaped for it, and
// waitpid would find none; with SIGPIPE ignored, a write to a program that
// has ended fails the test instead of killing it. The child gets the
// default back.
const struct TestProcessSignals {
    TestProcessSignals()
    {
        std::signal(SIGCHLD, SIG_DFL);
        std::signal(SIGPIPE, SIG_IGN);
    }
} kTestProcessSignals;

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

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
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// The milliseconds left until `deadline`, for poll; 0 once it has passed.
int left_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is ready for `events`; false at the deadline.
bool ready(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const int ms = left_ms(deadline);
        if (ms == 0)
            return false;
        pollfd p{fd, events, 0};
        const int got = poll(&p, 1, ms);
        if (got > 0)
            return true;
        if (got < 0 && errno != EINTR)
            fail("poll");
    }
}

// Appends what `fd` gives to `s` until it ends, `done(s)` holds or the
// deadline passes: the one loop through which all output is read.
template <class Done>
void read_until(int fd, std::string &s, Clock::time_point deadline, Done done)
{
    char buf[4096];
    while (!done(s) && ready(fd, POLLIN, deadline)) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got > 0)
            s.append(buf, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            return;
    }
}

void read_to_end(int fd, std::string &s, Clock::time_point deadline)
{
    read_until(fd, s, deadline, [](const std::string &) { return false; });
}

// Whether what has arrived so far ends with `text`, for read_until.
auto ends_with(const std::string &text)
{
    return [&text](const std::string &s) {
        return s.size() >= text.size() &&
               s.compare(s.size() - text.size(), text.size(), text) == 0;
    };
}

// Writes all of `bytes` to `fd`, which may be non-blocking.
void write_all(int fd, const std::string &bytes, Clock::time_point deadline)
{
    for (size_t done = 0; done < bytes.size();) {
        if (!ready(fd, POLLOUT, deadline))
            throw std::runtime_error("writing to the program: timed out");
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put >= 0)
            done += static_cast<size_t>(put);
        else if (errno != EINTR && errno != EAGAIN)
            fail("writing to the program");
    }
}

void set_non_blocking(int fd)
{
    if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0)
        fail("fcntl");
}

Fd open_or_fail(const char *path, int flags)
{
    Fd fd(open(path, flags | O_CLOEXEC));
    if (fd.get() < 0)
        fail(std::string("opening ") + path);
    return fd;
}

struct Pipe {
    Fd read_end;
    Fd write_end;

    Pipe()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            fail("pipe2");
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
};

// A temporary file, already removed, holding `bytes` from its start.
Fd temp_file(const std::string &bytes)
{
    const char *dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
        "/mergesort-test-XXXXXX";
    Fd fd(mkostemp(path.data(), O_CLOEXEC));
    if (fd.get() < 0)
        fail("creating a temporary file in " + path);
    unlink(path.c_str());
    write_all(fd.get(), bytes, Clock::now() + kDeadline);
    if (lseek(fd.get(), 0, SEEK_SET) != 0)
        fail("rewinding a temporary file");
    return fd;
}

// The command line that starts the program: its path, after the words of
// MERGESORT_RUN_UNDER when that is set (for example a valgrind command).
std::vector<std::string> command()
{
    std::vector<std::string> words;
    if (const char *under = std::getenv("MERGESORT_RUN_UNDER")) {
        std::istringstream in(under);
        for (std::string w; in >> w;)
            words.push_back(w);
    }
    words.push_back(MERGESORT_PATH);
    return words;
}

// Closes every descriptor from 3 up; safe between fork and exec.
void close_from_3(int max_fd)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    for (int fd = 3; fd < max_fd; fd++)
        close(fd);
}

// Gives every signal its default disposition and unblocks them all, as a
// shell does for the programs it starts; an ignored signal would otherwise
// survive exec. glibc refuses its own signals, 32 and 33, which GNU make
// and ninja leave ignored for their commands, so those go to the kernel
// itself. Both calls fail harmlessly for KILL and STOP. Safe between fork
// and exec.
void default_signals()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    const KernelSigaction kernel_dfl = {};
    for (int sig = 1; sig < NSIG; sig++)
        if (sigaction(sig, &dfl, nullptr) != 0)
            kernel_sigaction(sig, kernel_dfl);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

int decode(int st)
{
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Whether the process is asleep in the system call numbered `call`: the
// first word of /proc/PID/syscall, which says "running" while it runs.
// Failing to read it fails the test, where waiting for it would only reach
// the deadline.
bool asleep_in(pid_t pid, long call)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char text[32] = {};
    if (fd.get() < 0 || read(fd.get(), text, sizeof text - 1) < 0)
        fail("reading " + path);
    return std::isdigit(static_cast<unsigned char>(text[0])) != 0 &&
           std::strtol(text, nullptr, 10) == call;
}

// Kills a child that is still running and reaps it.
void reap(pid_t pid)
{
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A started program: killed and reaped at the end of its scope unless it
// has been waited for.
class Child {
  public:
    // Starts the program with the descriptors as its 0, 1 and 2; -1 leaves
    // one closed. Of `s`, only the file limit and the ignored signals count.
    // `terminal`, when not -1: the program leads a session of its own, with
    // its descriptor of that number, a terminal, as the controlling terminal.
    Child(int in, int out, int err, const Streams &s, int terminal = -1);
    ~Child()
    {
        if (pid_ > 0)
            reap(pid_);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the exit, and kills the program at the deadline. Returns
    // the status, or kTimedOut.
    int wait(Clock::time_point deadline);

  private:
    pid_t pid_ = -1;
};

Child::Child(int in, int out, int err, const Streams &s, int terminal)
{
    std::vector<std::string> words = command();
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const long open_max = sysconf(_SC_OPEN_MAX);
    const int max_fd =
        open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) : 65536;
    const rlim_t most = s.file_limit ? *s.file_limit : RLIM_INFINITY;
    const rlimit limit{most, most};
    const rlimit no_core{0, 0};

    pid_ = fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ > 0)
        return;

    // The child: only calls that are safe between fork and exec. Each
    // stream is first copied above 2, so that no dup2 overwrites a source
    // that is itself 0, 1 or 2, as when the runner started with one closed.
    const int fds[] = {in, out, err};
    int high[3];
    for (int t = 0; t < 3; t++) {
        high[t] = fds[t] < 0 ? -1 : fcntl(fds[t], F_DUPFD_CLOEXEC, 3);
        if (fds[t] >= 0 && high[t] < 0)
            _exit(127);
    }
    for (int t = 0; t < 3; t++)
        if (high[t] < 0)
            close(t);
        else if (dup2(high[t], t) < 0)
            _exit(127);
    close_from_3(max_fd);
    if (terminal >= 0 && (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0))
        _exit(127);
    default_signals();
    for (int sig : s.ignored)
        if (signal(sig, SIG_IGN) == SIG_ERR)
            _exit(127);
    // Under a file limit a write past it may end the program by SIGXFSZ,
    // which would leave a core file behind where the runner allows one.
    if (s.file_limit && (setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
                         setrlimit(RLIMIT_CORE, &no_core) != 0))
        _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
}

// A pidfd wakes the wait the moment the child exits; without one (before
// Linux 5.3) the wait looks again every millisecond.
int Child::wait(Clock::time_point deadline)
{
    const Fd exited(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
    for (;;) {
        int st;
        const pid_t done = waitpid(pid_, &st, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return decode(st);
        }
        if (done < 0 && errno != EINTR)
            fail("waitpid");
        if (left_ms(deadline) == 0) {
            reap(std::exchange(pid_, -1));
            return kTimedOut;
        }
        if (exited.get() >= 0)
            ready(exited.get(), POLLIN, deadline);
        else
            poll(nullptr, 0, 1);
    }
}

// The child's standard input. `writer` keeps the writing end of a pending
// pipe open, so that once it is drained a read fails rather than ends.
Fd input_fd(Input i, const std::string &input, Fd &writer)
{
    switch (i) {
    case Input::file:
        // A file rather than a pipe: whatever the child leaves unread on
        // standard input is simply left there.
        return temp_file(input);
    case Input::directory:
        return open_or_fail("/", O_RDONLY | O_DIRECTORY);
    case Input::write_only:
        return open_or_fail("/dev/null", O_WRONLY);
    case Input::pending_pipe: {
        Pipe p;
        set_non_blocking(p.read_end.get());
        write_all(p.write_end.get(), input, Clock::now() + kDeadline);
        writer = std::move(p.write_end);
        return std::move(p.read_end);
    }
    case Input::closed:
        break;
    }
    return Fd();
}

// One of the child's output streams: the end it writes to, and where what
// it writes is read back, if anywhere.
struct Sink {
    Fd child;               // its descriptor 1 or 2; -1 leaves it closed
    Fd back;                // read back after the exit, from the start
    bool live = false;      // `back` is a pipe read while the program runs
    std::size_t filler = 0; // bytes in `back` from before the program
};

// `room` counts for a full_pipe only.
Sink sink(Output o, std::size_t room)
{
    Sink s;
    switch (o) {
    case Output::file:
        s.child = temp_file("");
        s.back.reset(fcntl(s.child.get(), F_DUPFD_CLOEXEC, 3));
        if (s.back.get() < 0)
            fail("fcntl");
        break;
    case Output::pipe: {
        Pipe p;
        s.child = std::move(p.write_end);
        s.back = std::move(p.read_end);
        s.live = true;
        break;
    }
    case Output::full_pipe: {
        // Filled up to the room, in pages: a later write that does not fit
        // in the room of the last page finds no page free.
        Pipe p;
        set_non_blocking(p.write_end.get());
        const int size = fcntl(p.write_end.get(), F_GETPIPE_SZ);
        if (size < 0 || static_cast<std::size_t>(size) < room)
            fail("fcntl F_GETPIPE_SZ");
        s.filler = static_cast<std::size_t>(size) - room;
        write_all(p.write_end.get(), std::string(s.filler, '.'),
                  Clock::now() + kDeadline);
        s.child = std::move(p.write_end);
        s.back = std::move(p.read_end);
        break;
    }
    case Output::dev_full:
        s.child = open_or_fail("/dev/full", O_WRONLY);
        break;
    case Output::broken_pipe:
        s.child = std::move(Pipe().write_end); // its reader is gone at once
        break;
    case Output::closed:
        break;
    }
    return s;
}

// Appends what the child wrote to `s` to `out`, less the filler.
void read_back(const Sink &s, std::string &out, Clock::time_point deadline)
{
    if (s.back.get() < 0)
        return;
    if (lseek(s.back.get(), 0, SEEK_SET) != 0 && errno != ESPIPE)
        fail("rewinding the output");
    std::string got;
    read_to_end(s.back.get(), got, deadline);
    out += got.substr(std::min(s.filler, got.size()));
}

} // namespace

// On x86 and Arm the kernel's sigset of 64 signals takes 8 bytes.
long kernel_sigaction(int sig, const KernelSigaction &act, KernelSigaction *old)
{
    return syscall(SYS_rt_sigaction, sig, act, old, 8UL);
}

Outcome run_program(const std::string &input, const Streams &streams)
{
    const auto deadline = Clock::now() + kDeadline;
    Fd writer;
    const Fd in = input_fd(streams.in, input, writer);
    Sink out = sink(streams.out, streams.room);
    Sink err = sink(streams.err, streams.room);
    Child child(in.get(), out.child.get(), err.child.get(), streams);
    out.child.reset(); // the child's exit then ends its pipes
    err.child.reset();

    Outcome o;
    // Read as it comes, so that the program never blocks on a full pipe.
    if (out.live)
        read_to_end(out.back.get(), o.out, deadline);
    if (err.live)
        read_to_end(err.back.get(), o.err, deadline);
    o.status = child.wait(deadline);
    const auto after = Clock::now() + kDeadline;
    read_back(out, o.out, after);
    read_back(err, o.err, after);
    return o;
}

Outcome hang_up(const AtTerminal &t)
{
    const auto deadline = Clock::now() + kDeadline;
    Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0 || grantpt(master.get()) != 0 ||
        unlockpt(master.get()) != 0)
        fail("opening a pseudo-terminal");
    const char *name = ptsname(master.get());
    if (name == nullptr)
        fail("ptsname");
    // O_NOCTTY: the terminal becomes the child's, never this process's.
    Fd terminal = open_or_fail(name, O_RDWR | O_NOCTTY);
    Pipe input; // used only in place of the terminal
    // Our end non-blocking, so that each answer has a deadline.
    set_non_blocking(input.write_end.get());
    Sink out = t.output_to_pipe ? sink(Output::pipe, 0) : Sink();
    Sink err = sink(Output::pipe, 0);
    Streams streams;
    streams.ignored = t.ignored;
    Child child(t.input_from_pipe ? input.read_end.get() : terminal.get(),
                t.output_to_pipe ? out.child.get() : terminal.get(),
                err.child.get(), streams, t.input_from_pipe ? 1 : 0);
    terminal.reset();
    input.read_end.reset();
    out.child.reset();
    err.child.reset();

    Outcome o;
    const int shown = t.output_to_pipe ? out.back.get() : master.get();
    read_until(shown, o.out, deadline, ends_with("n="));
    write_all(t.input_from_pipe ? input.write_end.get() : master.get(), t.typed,
              deadline);
    const std::string before = "n=" + t.awaited;
    read_until(shown, o.out, deadline, ends_with(before));
    const long call = t.blocked == Blocked::reading ? SYS_read : SYS_write;
    while (!asleep_in(child.pid(), call) && left_ms(deadline) > 0)
        poll(nullptr, 0, 1);
    master.reset(); // the last descriptor of the master: the hang-up
    write_all(input.write_end.get(), t.after, deadline);
    if (out.live)
        read_to_end(out.back.get(), o.out, deadline);
    read_to_end(err.back.get(), o.err, deadline);
    o.status = child.wait(deadline);
    return o;
}

struct Dialogue::Running {
    Pipe to_child;
    Pipe from_child;
    Child child;

    Running()
        : child(to_child.read_end.get(), from_child.write_end.get(),
                from_child.write_end.get(), Streams{})
    {
        to_child.read_end.reset();
        from_child.write_end.reset(); // the child's exit then ends output
        // Only our end is non-blocking, so that an answer has a deadline.
        set_non_blocking(to_child.write_end.get());
    }
};

Dialogue::Dialogue() : running_(std::make_unique<Running>()) {}

Dialogue::~Dialogue() = default;

std::string Dialogue::await(const std::string &text)
{
    std::string arrived;
    read_until(running_->from_child.read_end.get(), arrived,
               Clock::now() + kDeadline, ends_with(text));
    return arrived;
}

void Dialogue::answer(const std::string &text)
{
    write_all(running_->to_child.write_end.get(), text,
              Clock::now() + kDeadline);
}

void Dialogue::close_input() { running_->to_child.write_end.reset(); }

std::string Dialogue::rest()
{
    std::string arrived;
    read_to_end(running_->from_child.read_end.get(), arrived,
                Clock::now() + kDeadline);
    return arrived;
}

int Dialogue::wait() { return running_->child.wait(Clock::now() + kDeadline); }

pid_t Dialogue::pid() const { return running_->child.pid(); }
