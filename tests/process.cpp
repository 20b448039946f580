#include "process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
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
// prompt, one answer, its exit. A few times what a run under valgrind
// takes, and short enough that a program that hangs in every run fails the
// whole suite within two minutes on four cores.
constexpr std::chrono::seconds kDeadline(4);

// A slow builder's factor for every deadline: MERGESORT_TEST_DEADLINE_SCALE,
// a positive number, 1 when unset. A value that is not one fails the test,
// naming it.
double deadline_scale()
{
    const char *text = std::getenv("MERGESORT_TEST_DEADLINE_SCALE");
    if (text == nullptr || *text == '\0')
        return 1;
    char *end = nullptr;
    const double scale = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(scale) || scale <= 0 || scale > 1000)
        throw std::runtime_error(std::string("MERGESORT_TEST_DEADLINE_SCALE=") +
                                 text + ": not a positive number up to 1000");
    return scale;
}

// Set once any wait on the program reaches its deadline. A program that
// hangs once hangs again, so every later run in this test process fails at
// once, and a process that runs the whole suite ends in seconds too.
bool hung_before = false;

// The deadline of a wait that starts now.
Clock::time_point from_now()
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              kDeadline * deadline_scale());
}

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

// The milliseconds left until `deadline`, for poll; 0 once it has passed,
// which every wait takes for a hang.
int left_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() > 0)
        return static_cast<int>(left.count());
    hung_before = true;
    return 0;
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
// deadline passes.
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

// A live pipe from the program and where what arrives on it goes.
struct Live {
    int fd;
    std::string *to;
};

// Reads each of `live` as it comes, whichever has something, until all have
// ended or the deadline passes: a program that fills one pipe while the
// other is waited on would otherwise block there for good.
void read_together(std::vector<Live> live, Clock::time_point deadline)
{
    char buf[4096];
    std::vector<pollfd> p;
    while (!live.empty()) {
        const int ms = left_ms(deadline);
        if (ms == 0)
            return;
        p.clear();
        for (const Live &l : live)
            p.push_back({l.fd, POLLIN, 0});
        const int got = poll(p.data(), p.size(), ms);
        if (got < 0 && errno != EINTR)
            fail("poll");
        for (std::size_t i = live.size(); got > 0 && i-- > 0;) {
            if (p[i].revents == 0)
                continue;
            const ssize_t n = read(live[i].fd, buf, sizeof buf);
            if (n > 0)
                live[i].to->append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void read_to_end(int fd, std::string &s, Clock::time_point deadline)
{
    read_together({{fd, &s}}, deadline);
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
    write_all(fd.get(), bytes, from_now());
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

// The rt_sigaction system call, which takes the size of the kernel's signal
// set after the two dispositions; sparc takes a restorer before the size,
// alpha one after it, used only for a handler.
long rt_sigaction(int sig, const void *act, void *old, std::size_t size)
{
#if defined(__sparc__)
    return syscall(SYS_rt_sigaction, sig, act, old, nullptr, size);
#elif defined(__alpha__)
    return syscall(SYS_rt_sigaction, sig, act, old, size, nullptr);
#else
    return syscall(SYS_rt_sigaction, sig, act, old, size);
#endif
}

// The size of the kernel's signal set: rt_sigaction accepts that size alone,
// and with neither a new nor an old disposition changes nothing. Tried in
// powers of two from a word up, once, before any test runs.
std::size_t probe_sigset_size()
{
    for (std::size_t size = sizeof(long); size <= 1024; size *= 2)
        if (rt_sigaction(SIGINT, nullptr, nullptr, size) == 0)
            return size;
    return 0;
}

const std::size_t kSigsetSize = probe_sigset_size();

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
    const KernelSigaction kernel_dfl;
    for (int sig = 1; sig < NSIG; sig++)
        if (sigaction(sig, &dfl, nullptr) != 0)
            kernel_sigaction(sig, &kernel_dfl);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

int decode(int st)
{
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// The system call that a process is in: the first word of
// /proc/PID/syscall, which says "running" while it runs (-1 here). Failing
// to read it fails the test, where waiting for it would only reach the
// deadline.
long call_of(const std::string &pid)
{
    const std::string path = "/proc/" + pid + "/syscall";
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char text[32] = {};
    if (fd.get() < 0 || read(fd.get(), text, sizeof text - 1) < 0)
        fail("reading " + path);
    return std::isdigit(static_cast<unsigned char>(text[0])) != 0
               ? std::strtol(text, nullptr, 10)
               : -1;
}

// What a wait that failed saw of the process, so that its cause shows: its
// state, the clock ticks of CPU it has used, the call it is in and its
// scheduling group.
std::string seen(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat_file(proc + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)),
                     std::istreambuf_iterator<char>());
    // After the name in parentheses: state, then utime and stime as the
    // 12th and 13th fields that follow it.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::vector<std::string> f;
    for (std::string w; fields >> w && f.size() < 13;)
        f.push_back(w);
    if (f.size() < 13)
        return "the program is gone";
    std::ifstream group_file(proc + "/autogroup");
    std::string group;
    std::getline(group_file, group);
    return "the program was in state " + f[0] + ", had used " + f[11] + "+" +
           f[12] + " ticks, was in call " +
           std::to_string(call_of(std::to_string(pid))) +
           (group.empty() ? "" : ", " + group);
}

// Waits until the process is asleep in the system call numbered `call`.
// The kernel marks no event for a process going to sleep in a call, so
// this looks at /proc, less often the longer it takes: one look a
// millisecond at first, one every 32 at most, sleeping in between on the
// pidfd, which an exit wakes at once: on one busy CPU, looks a millisecond
// apart would keep taking it from the program they wait for. Throws at the
// deadline or when the program has ended first.
void wait_asleep_in(pid_t pid, long call, Clock::time_point deadline)
{
    const Fd exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    for (int ms = 1; call_of(std::to_string(pid)) != call;
         ms = std::min(2 * ms, 32)) {
        const int left = left_ms(deadline);
        if (left == 0)
            throw std::runtime_error("the program never waited in call " +
                                     std::to_string(call) + ": timed out; " +
                                     seen(pid));
        pollfd p{exited.get(), POLLIN, 0};
        if (poll(&p, exited.get() < 0 ? 0 : 1, std::min(ms, left)) > 0)
            throw std::runtime_error("the program ended before it waited "
                                     "in call " +
                                     std::to_string(call));
    }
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
    if (hung_before)
        throw std::runtime_error(
            "not run: the program hung in an earlier run in this process");
    std::vector<std::string> words = command();
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // A preloaded library, such as one that fakes the time, opens files of
    // its own as the program starts, taking the lowest free descriptor: the
    // stream closed here. Such a run goes without it.
    const bool closed = in < 0 || out < 0 || err < 0;
    std::vector<char *> envp;
    for (char **e = environ; *e != nullptr; e++)
        if (!closed || std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
            envp.push_back(*e);
    envp.push_back(nullptr);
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
    execvpe(argv[0], argv.data(), envp.data());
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
        write_all(p.write_end.get(), input, from_now());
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
        write_all(p.write_end.get(), std::string(s.filler, '.'), from_now());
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

long kernel_sigaction(int sig, const KernelSigaction *act, KernelSigaction *old)
{
    return rt_sigaction(sig, act, old, kSigsetSize);
}

std::size_t kernel_sigset_size() { return kSigsetSize; }

Outcome run_program(const std::string &input, const Streams &streams)
{
    const auto deadline = from_now();
    Fd writer;
    const Fd in = input_fd(streams.in, input, writer);
    Sink out = sink(streams.out, streams.room);
    Sink err = sink(streams.err, streams.room);
    Child child(in.get(), out.child.get(), err.child.get(), streams);
    out.child.reset(); // the child's exit then ends its pipes
    err.child.reset();

    Outcome o;
    // Both read as they come, so that the program never blocks on a full
    // pipe.
    std::vector<Live> live;
    if (out.live)
        live.push_back({out.back.get(), &o.out});
    if (err.live)
        live.push_back({err.back.get(), &o.err});
    read_together(live, deadline);
    o.status = child.wait(deadline);
    const auto after = from_now();
    read_back(out, o.out, after);
    read_back(err, o.err, after);
    return o;
}

Outcome hang_up(const AtTerminal &t)
{
    const auto deadline = from_now();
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
    if (!ends_with("n=")(o.out))
        throw std::runtime_error("awaited the first prompt, got " + o.out +
                                 "; " + seen(child.pid()));
    write_all(t.input_from_pipe ? input.write_end.get() : master.get(), t.typed,
              deadline);
    const std::string before = "n=" + t.awaited;
    read_until(shown, o.out, deadline, ends_with(before));
    if (!ends_with(before)(o.out))
        throw std::runtime_error("before the hang-up: awaited " + before +
                                 ", got " + o.out + "; " + seen(child.pid()));
    wait_asleep_in(child.pid(),
                   t.blocked == Blocked::reading ? SYS_read : SYS_write,
                   deadline);
    master.reset(); // the last descriptor of the master: the hang-up
    write_all(input.write_end.get(), t.after, deadline);
    std::vector<Live> live{{err.back.get(), &o.err}};
    if (out.live)
        live.push_back({out.back.get(), &o.out});
    read_together(live, deadline);
    o.status = child.wait(deadline);
    return o;
}

const char *hang_up_unavailable()
{
    // Read while this process is in its own read of it, so that the file
    // names the read call as the kernel numbers it.
    static const bool own_numbers = call_of("self") == SYS_read;
    return own_numbers ? nullptr
                       : "/proc gives the call numbers of another "
                         "architecture than this process's, as under an "
                         "emulator, so the call the program waits in cannot "
                         "be seen";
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
    read_until(running_->from_child.read_end.get(), arrived, from_now(),
               ends_with(text));
    return arrived;
}

void Dialogue::answer(const std::string &text)
{
    write_all(running_->to_child.write_end.get(), text, from_now());
}

void Dialogue::close_input() { running_->to_child.write_end.reset(); }

std::string Dialogue::rest()
{
    std::string arrived;
    read_to_end(running_->from_child.read_end.get(), arrived, from_now());
    return arrived;
}

int Dialogue::wait() { return running_->child.wait(from_now()); }

pid_t Dialogue::pid() const { return running_->child.pid(); }
