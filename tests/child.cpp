#include "child.h"

#include "own_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

void fail(const std::string &what)
{
    throw std::runtime_error("the harness failed, not the program: " + what +
                             ": " + std::strerror(errno));
}

void Fd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

Pipe::Pipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe2");
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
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

std::vector<std::string> run_under()
{
    std::vector<std::string> words;
    if (const char *under = std::getenv("MERGESORT_RUN_UNDER")) {
        std::istringstream in(under);
        for (std::string w; in >> w;)
            words.push_back(w);
    }
    return words;
}

// A slow program's factor for every deadline, as under valgrind or an
// emulator, or with the sanitizers, whose leak check at exit runs in a
// process of its own, whose wait for a CPU counts as the program's sleep.
double deadline_scale()
{
    const char *text = std::getenv("MERGESORT_TEST_DEADLINE_SCALE");
    if (text == nullptr || *text == '\0')
        return 1;
    const std::size_t digits = std::strspn(text, "0123456789");
    const char *rest = text + digits;
    if (*rest == '.' && std::strspn(rest + 1, "0123456789") > 0)
        rest += 1 + std::strspn(rest + 1, "0123456789");
    const double scale = digits > 0 ? std::strtod(text, nullptr) : 0;
    if (*rest != '\0' || scale < 0.1 || scale > 1000)
        throw std::runtime_error(
            std::string("MERGESORT_TEST_DEADLINE_SCALE is \"") + text +
            "\", not a plain decimal number from 0.1 to 1000");
    return scale;
}

namespace {

// How long any one wait for the program may take on its own time: its
// whole run, one prompt, one answer, its exit. A few times what a run
// under valgrind takes, and short enough that a program that hangs in
// every run fails the whole suite within two minutes on four cores.
constexpr std::int64_t kDeadlineNs = 4'000'000'000;

// How long a stretch in uninterruptible sleep, counted as Deadline::count
// says, is left out of the program's time: longer than the stalls seen on
// a busy builder, and short enough that a program that stays in it fails
// nearly as fast as one that hangs.
constexpr std::int64_t kStallNs = 5'000'000'000;

// Set once any wait on the program reaches its deadline, so that every
// later wait and run in this test process fails at once, and a process
// that runs the whole suite ends in seconds too.
bool hung_before = false;

// A whole small file of /proc; false, with errno, when it cannot be read.
bool read_text(const std::string &path, std::string &text)
{
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    char buf[512];
    const ssize_t got = read(fd.get(), buf, sizeof buf - 1);
    if (got < 0)
        return false;
    text.assign(buf, static_cast<std::size_t>(got));
    return true;
}

// This thread's own wait for a CPU so far, its run delay; 0 where the
// kernel does not show it.
std::int64_t queued_ns()
{
    std::string text;
    long long delay = 0;
    if (read_text("/proc/thread-self/schedstat", text))
        std::sscanf(text.c_str(), "%*u %lld", &delay);
    return delay;
}

// Says once per test process, on standard error, that /proc does not show
// the program, so that every wait counts wall time.
void note_unwatched(const std::string &why)
{
    static const bool said =
        std::fprintf(stderr,
                     "note: %s, so each wait's deadline counts wall time\n",
                     why.c_str()) > 0;
    static_cast<void>(said);
}

// When this process was last continued after a stop, as by Ctrl-Z and fg,
// on the monotonic clock: the stretch it was stopped in is no one's time,
// though a program that it started shows it as asleep or stopped too.
std::atomic<std::int64_t> continued_ns{0};

void note_continued(int)
{
    const int saved = errno;
    continued_ns = now_ns();
    errno = saved;
}

const struct WatchStops {
    WatchStops()
    {
        struct sigaction act {};
        act.sa_handler = note_continued;
        act.sa_flags = SA_RESTART;
        sigemptyset(&act.sa_mask);
        sigaction(SIGCONT, &act, nullptr);
    }
} kWatchStops;

// The names of the calls a program may hang in, for the failure.
std::string call_name(long call)
{
    struct Named {
        long call;
        const char *name;
    };
    static const Named names[] = {
        {SYS_read, "read"},           {SYS_write, "write"},
        {SYS_readv, "readv"},         {SYS_writev, "writev"},
        {SYS_ppoll, "ppoll"},         {SYS_pselect6, "pselect6"},
        {SYS_futex, "futex"},         {SYS_clock_nanosleep, "clock_nanosleep"},
        {SYS_wait4, "wait4"},         {SYS_epoll_pwait, "epoll_pwait"},
#ifdef SYS_poll
        {SYS_poll, "poll"},
#endif
#ifdef SYS_select
        {SYS_select, "select"},
#endif
#ifdef SYS_nanosleep
        {SYS_nanosleep, "nanosleep"},
#endif
#ifdef SYS_pause
        {SYS_pause, "pause"},
#endif
    };
    std::string text = "system call " + std::to_string(call);
    for (const Named &n : names)
        if (n.call == call)
            return text + " (" + n.name + ")";
    return text;
}

// The program's folder in /proc, or empty with `why` set: the pid that
// this process's /proc gives the pidfd, in whatever PID namespace that
// /proc is of; without one, getpid's, where /proc is of this namespace.
std::string proc_of(pid_t pid, int pidfd, std::string &why)
{
    std::string info;
    if (pidfd >= 0 &&
        read_text("/proc/self/fdinfo/" + std::to_string(pidfd), info)) {
        const std::size_t at = info.find("\nPid:");
        if (at != std::string::npos) {
            const long nr = std::strtol(info.c_str() + at + 5, nullptr, 10);
            if (nr > 0)
                return "/proc/" + std::to_string(nr);
            why = "/proc is of a PID namespace that does not hold the program";
            return "";
        }
    }
    std::string stat;
    if (!read_text("/proc/self/stat", stat)) {
        why = std::string("/proc cannot be read: ") + std::strerror(errno);
        return "";
    }
    if (std::strtol(stat.c_str(), nullptr, 10) != getpid()) {
        why = "/proc is of another PID namespace than this process";
        return "";
    }
    return "/proc/" + std::to_string(pid);
}

// Closes every descriptor from 3 up but `keep`; safe between fork and exec.
void close_from_3(int max_fd, int keep)
{
#ifdef SYS_close_range
    const auto k = static_cast<unsigned>(keep);
    if ((k == 3 || syscall(SYS_close_range, 3U, k - 1, 0U) == 0) &&
        syscall(SYS_close_range, k + 1, ~0U, 0U) == 0)
        return;
#endif
    for (int fd = 3; fd < max_fd; fd++)
        if (fd != keep)
            close(fd);
}

// Gives every signal its default disposition and unblocks them all, as a
// shell does for the programs it starts; an ignored signal would otherwise
// survive exec. sigaction refuses KILL and STOP, and glibc's own two, 32
// and 33, which stay as the runner left them, as they would from a shell.
// Safe between fork and exec.
void default_signals()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; sig++)
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// What the child tells the harness through a close-on-exec pipe when it
// could not start the program: the step that failed and its errno. An
// exec that succeeds closes the pipe with nothing written.
struct SetupFailure {
    int step;
    int error;
};

const char *const kSteps[] = {
    "copying a stream above 2",
    "setting a stream",
    "taking the terminal",
    "ignoring a signal",
    "setting the file size limit",
    "asking to die with the harness",
    "starting",
};

[[noreturn]] void setup_failed(int report, int step)
{
    const SetupFailure f{step, errno};
    const ssize_t put = write(report, &f, sizeof f);
    static_cast<void>(put);
    _exit(127);
}

// A process's pids from /proc's own PID namespace down to its own (the NSpid
// line of its status); empty when they cannot be read.
std::vector<pid_t> ns_pids(const std::string &proc)
{
    std::ifstream status(proc + "/status");
    std::vector<pid_t> pids;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("NSpid:", 0) == 0) {
            std::istringstream in(line.substr(6));
            for (pid_t pid = 0; in >> pid;)
                pids.push_back(pid);
        }
    return pids;
}

// The programs started and not yet reaped: one at a time, in practice.
int running = 0;

// Kills what the programs left running. This process is a child subreaper,
// so each process a program started becomes this process's child once its
// parent ends, and this process starts nothing but the programs: once none
// of them runs, each child still there was left behind. `blame`: the last
// program ended by itself, so its row fails for what it left; one the
// harness cut short is blamed for nothing.
void kill_left_behind(bool blame)
{
    std::string left;
    std::string why;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | __WALL) != 0) {
            if (errno == EINTR)
                continue;
            break; // ECHILD: no child is left
        }
        if (info.si_pid != 0)
            continue; // one that had ended by itself, reaped now
        std::vector<Found> found;
        if (!children("/proc/self", found, why) || found.empty()) {
            if (why.empty())
                why = "/proc shows no child of this process";
            break;
        }
        for (const Found &f : found) {
            left += " " + named(f.proc);
            kill(f.pid, SIGKILL);
        }
        for (const Found &f : found)
            while (waitpid(f.pid, nullptr, __WALL) < 0 && errno == EINTR) {
            }
    }
    if (blame && !left.empty())
        ADD_FAILURE() << "the program left a process running, killed as its "
                         "run ended:"
                      << left;
    if (!why.empty())
        ADD_FAILURE() << (blame ? "the program left a process running"
                                : "a process a program started is running")
                      << ", and the harness cannot find it to kill it: " << why;
}

} // namespace

bool children(const std::string &proc, std::vector<Found> &found,
              std::string &why)
{
    // /proc may be of an outer PID namespace, as under unshare --pid
    // without a /proc of its own: it numbers the processes its own way.
    const std::vector<pid_t> self = ns_pids("/proc/self");
    if (self.empty()) {
        why = "/proc/self/status cannot be read, or gives no NSpid";
        return false;
    }
    std::string stat;
    DIR *dir = read_text(proc + "/stat", stat) ? opendir("/proc") : nullptr;
    if (dir == nullptr) {
        why = "/proc cannot be read: " + std::string(std::strerror(errno));
        return false;
    }
    const long parent = std::strtol(stat.c_str(), nullptr, 10);
    while (const dirent *e = readdir(dir)) {
        const std::string folder = std::string("/proc/") + e->d_name;
        if (std::strtol(e->d_name, nullptr, 10) <= 0 ||
            !read_text(folder + "/stat", stat))
            continue;
        // The parent's pid follows the name's ')' and the state.
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || name_end + 4 >= stat.size() ||
            std::strtol(stat.c_str() + name_end + 4, nullptr, 10) != parent)
            continue;
        // Its pid in this process's namespace, where it may have one of
        // its own below.
        const std::vector<pid_t> pids = ns_pids(folder);
        if (pids.size() >= self.size())
            found.push_back({pids[self.size() - 1], folder});
    }
    closedir(dir);
    return true;
}

const char *leftovers_unseen()
{
    // Whatever a program leaves running becomes this process's, for reap()
    // to find and kill.
    static const std::string why = [] {
        if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
            return std::string("this process cannot be a child subreaper: ") +
                   std::strerror(errno);
        if (ns_pids("/proc/self").empty())
            return std::string("/proc/self/status cannot be read, or gives "
                               "no NSpid");
        return std::string();
    }();
    static const bool said =
        !why.empty() && std::fprintf(stderr,
                                     "note: %s, so a process that a program "
                                     "leaves running is not killed\n",
                                     why.c_str()) > 0;
    static_cast<void>(said);
    return why.empty() ? nullptr : why.c_str();
}

std::string named(const std::string &proc)
{
    std::string name;
    read_text(proc + "/comm", name);
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name + " (pid " + proc.substr(proc.rfind('/') + 1) + ")";
}

Child::Child(int in, int out, int err, const Streams &s, int terminal)
{
    if (hung_before)
        throw std::runtime_error(
            "not run: the program hung in an earlier run in this process");
    deadline_scale(); // a value that fails, fails before the program starts
    std::vector<std::string> words = run_under();
    words.push_back(MERGESORT_PATH);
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
    const pid_t parent = getpid();
    Pipe report;
    leftovers_unseen(); // this process made a child subreaper, once

    pid_ = fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ > 0)
        running++;
    if (pid_ == 0) {
        // The child: only calls that are safe between fork and exec. Each
        // stream is first copied above 2, so that no dup2 overwrites a
        // source that is itself 0, 1 or 2, as when the runner started with
        // one closed; so is the report pipe.
        const int to = fcntl(report.write_end.get(), F_DUPFD_CLOEXEC, 3);
        if (to < 0)
            setup_failed(report.write_end.get(), 0);
        const int fds[] = {in, out, err};
        int high[3];
        for (int t = 0; t < 3; t++) {
            high[t] = fds[t] < 0 ? -1 : fcntl(fds[t], F_DUPFD_CLOEXEC, 3);
            if (fds[t] >= 0 && high[t] < 0)
                setup_failed(to, 0);
        }
        for (int t = 0; t < 3; t++)
            if (high[t] < 0)
                close(t);
            else if (dup2(high[t], t) < 0)
                setup_failed(to, 1);
        close_from_3(max_fd, to);
        if (terminal >= 0 &&
            (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0))
            setup_failed(to, 2);
        default_signals();
        for (int sig : s.ignored)
            if (signal(sig, SIG_IGN) == SIG_ERR)
                setup_failed(to, 3);
        // Under a file limit a write past it may end the program by
        // SIGXFSZ, which would leave a core file behind where the runner
        // allows one.
        if (s.file_limit && (setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
                             setrlimit(RLIMIT_CORE, &no_core) != 0))
            setup_failed(to, 4);
        // A test process that is killed leaves no program running.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            setup_failed(to, 5);
        execvpe(argv[0], argv.data(), envp.data());
        setup_failed(to, 6);
    }

    // After the fork, as a parent that waits for a CPU in it is not the
    // program waiting.
    started_ns_ = now_ns();
    pidfd_.reset(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
    report.write_end.reset();
    SetupFailure f{};
    Deadline started = Deadline::since_start(*this, "starting the program");
    ssize_t got = -1;
    while (ready(report.read_end.get(), POLLIN, started) &&
           (got = read(report.read_end.get(), &f, sizeof f)) < 0 &&
           errno == EINTR) {
    }
    if (got == 0)
        return;
    reap();
    errno = f.error;
    if (got == static_cast<ssize_t>(sizeof f) && f.step >= 0 &&
        f.step < static_cast<int>(std::size(kSteps)))
        fail(std::string("setting up the program's process: ") +
             kSteps[f.step] + (f.step == 6 ? " " + words[0] : ""));
    throw std::runtime_error(
        std::string("the harness failed, not the program: the program's "
                    "process ") +
        (got < 0 ? "did not start in time" : "ended before it started"));
}

const std::string &Child::proc() const
{
    if (!found_)
        proc_ = proc_of(pid_, pidfd_.get(), unwatched_);
    found_ = true;
    return proc_;
}

const std::string &Child::unwatched() const
{
    proc();
    return unwatched_;
}

std::string Child::doing() const
{
    std::string stat;
    if (proc().empty() || !read_text(proc_ + "/stat", stat))
        return "what the program was doing cannot be seen: " +
               (proc_.empty() ? unwatched_ : std::strerror(errno));
    const std::size_t after = stat.rfind(')');
    const char state = after + 2 < stat.size() ? stat[after + 2] : '?';
    std::string text;
    switch (state) {
    case 'R':
        return "the program was on a CPU or ready for one (state R)";
    case 'Z':
        return "the program had exited";
    case 'S':
        text = "the program was asleep (state S)";
        break;
    case 'D':
        text = "the program was in uninterruptible sleep (state D)";
        break;
    default:
        return std::string("the program was in state ") + state;
    }
    std::string call;
    if (!read_text(proc_ + "/syscall", call))
        return text +
               ", in a call that cannot be seen: " + std::strerror(errno);
    std::string wchan;
    read_text(proc_ + "/wchan", wchan);
    return text + " in " + call_name(std::strtol(call.c_str(), nullptr, 10)) +
           (wchan.empty() || wchan == "0" ? "" : ", in the kernel's " + wchan);
}

int Child::wait(Deadline &deadline)
{
    for (;;) {
        const int ms = deadline.look_ms();
        if (pidfd_.get() >= 0) {
            pollfd p{pidfd_.get(), POLLIN, 0};
            poll(&p, 1, ms);
        } else {
            poll(nullptr, 0, ms < 1 ? 0 : 1); // before Linux 5.3
        }
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info,
                   WEXITED | WNOHANG | WNOWAIT) != 0 &&
            errno != EINTR)
            fail("waitid");
        if (info.si_pid == pid_)
            return info.si_code == CLD_EXITED ? info.si_status
                                              : 128 + info.si_status;
        if (ms == 0) {
            deadline.time_out();
            reap();
            return kTimedOut;
        }
    }
}

void Child::reap()
{
    if (pid_ <= 0)
        return;
    siginfo_t info{};
    const bool ended = waitid(P_PID, static_cast<id_t>(pid_), &info,
                              WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == pid_;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (--running == 0)
        kill_left_behind(ended);
}

Deadline::Deadline(const Child &program, std::string what)
    : Deadline(program, std::move(what), false)
{
}

Deadline Deadline::since_start(const Child &program, std::string what)
{
    return Deadline(program, std::move(what), true);
}

Deadline::Deadline(const Child &program, std::string what, bool since_start)
    : program_(program), what_(std::move(what)),
      limit_ns_(static_cast<std::int64_t>(static_cast<double>(kDeadlineNs) *
                                          deadline_scale())),
      passed_(hung_before)
{
    if (since_start) {
        first_.at_ns = program.started_ns(); // with no CPU time used
        first_.state = 'R';
        first_.queued_ns = queued_ns();
    } else {
        first_ = sample();
    }
    last_ = first_;
}

Deadline::Sample Deadline::sample() const
{
    static const long ticks = sysconf(_SC_CLK_TCK);
    Sample s;
    s.at_ns = now_ns();
    s.queued_ns = queued_ns();
    std::string stat;
    if (program_.proc().empty())
        note_unwatched(program_.unwatched());
    else if (read_text(program_.proc() + "/stat", stat)) {
        // The fields after the name: the state, then utime and stime, the
        // whole process's, 11 and 12 fields on, in clock ticks.
        const std::size_t after = stat.rfind(')');
        unsigned long user = 0;
        unsigned long system = 0;
        char state = '?';
        if (after != std::string::npos && ticks > 0 &&
            std::sscanf(stat.c_str() + after + 1,
                        " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                        &state, &user, &system) == 3) {
            s.state = state;
            s.cpu_ns = static_cast<std::int64_t>(user + system) *
                       (1'000'000'000 / ticks);
        }
    }
    return s;
}

// The program's own time grows between two looks by what it used of a
// CPU, and by the stretch when both find it asleep (or unseen), less this
// process's own wait for a CPU in it: a runnable program may be waiting in
// a busy machine's queue, whatever it shows, and so may the holder of a
// lock that a sleeping one waits for. A stretch in uninterruptible sleep
// (state D) is the kernel's work, such as paging the program in or tearing
// it down on a busy machine, until it lasts kStallNs: then all of it
// counts. A stretch in which this process was stopped counts only what the
// program used of a CPU.
void Deadline::count(const Sample &was, const Sample &is)
{
    const std::int64_t cpu = std::max<std::int64_t>(is.cpu_ns - was.cpu_ns, 0);
    own_ns_ += cpu;
    if (continued_ns <= was.at_ns && was.state != 'R' && is.state != 'R') {
        const std::int64_t slept = std::max<std::int64_t>(
            is.at_ns - was.at_ns - cpu - (is.queued_ns - was.queued_ns), 0);
        (was.state == 'D' || is.state == 'D' ? stall_ns_ : own_ns_) += slept;
    }
    if (is.state != 'D') {
        own_ns_ = own_ns();
        stall_ns_ = 0;
    }
}

std::int64_t Deadline::own_ns() const
{
    return own_ns_ + (stall_ns_ >= kStallNs ? stall_ns_ : 0);
}

int Deadline::look_ms()
{
    constexpr std::int64_t kLookNs = 100'000'000;
    if (passed_)
        return 0;
    const std::int64_t now = now_ns();
    if (now - last_.at_ns >= kLookNs) {
        const Sample s = sample();
        count(last_, s);
        last_ = s;
    }
    if (own_ns() >= limit_ns_)
        return 0;
    const std::int64_t next = last_.at_ns + kLookNs - now_ns();
    return static_cast<int>(std::max<std::int64_t>(next, 1'000'000) /
                            1'000'000);
}

void Deadline::time_out()
{
    passed_ = true;
    if (reported_ || hung_before)
        return;
    reported_ = hung_before = true;
    const auto s = [](std::int64_t ns) {
        return static_cast<double>(ns) / 1e9;
    };
    const std::int64_t cpu = last_.cpu_ns - first_.cpu_ns;
    const std::int64_t wall = last_.at_ns - first_.at_ns;
    char text[256];
    if (last_.state == '?')
        std::snprintf(text, sizeof text,
                      "%.3f s of wall time, as /proc does not show it",
                      s(wall));
    else
        std::snprintf(text, sizeof text,
                      "%.3f s on a CPU and %.3f s asleep, in %.3f s of wall "
                      "time",
                      s(cpu), s(own_ns() - cpu), s(wall));
    std::string doing = program_.doing();
    char stall[64];
    std::snprintf(stall, sizeof stall, ", and had been for %.3f s",
                  s(stall_ns_));
    if (stall_ns_ > 0)
        doing += stall;
    else if (last_.state == 'R' && 2 * cpu >= own_ns())
        doing += ": spinning";
    ADD_FAILURE() << what_ << ": timed out: the deadline of " << s(kDeadlineNs)
                  << " s times the scale " << deadline_scale()
                  << " (MERGESORT_TEST_DEADLINE_SCALE) of the program's own "
                     "time passed: since the wait began, the program had "
                  << text << "; " << doing;
}

bool ready(int fd, short events, Deadline &deadline)
{
    for (;;) {
        const int ms = deadline.look_ms();
        pollfd p{fd, events, 0};
        const int got = poll(&p, 1, ms);
        if (got > 0)
            return true;
        if (got < 0 && errno != EINTR)
            fail("poll");
        if (ms == 0) {
            deadline.time_out();
            return false;
        }
    }
}

void read_until(int fd, std::string &s, const std::string &text,
                Deadline &deadline)
{
    char buf[4096];
    while (!ends_with(s, text) && ready(fd, POLLIN, deadline)) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got > 0)
            s.append(buf, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            return;
    }
}

bool ends_with(const std::string &s, const std::string &text)
{
    return s.size() >= text.size() &&
           s.compare(s.size() - text.size(), text.size(), text) == 0;
}

void read_together(std::vector<Live> live, Deadline &deadline)
{
    char buf[4096];
    std::vector<pollfd> p;
    while (!live.empty()) {
        const int ms = deadline.look_ms();
        p.clear();
        for (const Live &l : live)
            p.push_back({l.fd, POLLIN, 0});
        const int got = poll(p.data(), p.size(), ms);
        if (got < 0 && errno != EINTR)
            fail("poll");
        if (got <= 0 && ms == 0) {
            deadline.time_out();
            return;
        }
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

void write_all(int fd, const std::string &bytes, Deadline &deadline)
{
    for (size_t done = 0; done < bytes.size();) {
        if (!ready(fd, POLLOUT, deadline))
            return;
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put >= 0)
            done += static_cast<size_t>(put);
        else if (errno != EINTR && errno != EAGAIN)
            throw std::runtime_error(std::string("writing to the program: ") +
                                     std::strerror(errno));
    }
}
