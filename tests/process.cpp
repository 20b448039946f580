#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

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

// Appends what one read of `fd` gives to `s`; false at end of input, on an
// error or at the deadline.
bool read_some(int fd, std::string &s, Clock::time_point deadline)
{
    if (!ready(fd, POLLIN, deadline))
        return false;
    char buf[4096];
    ssize_t got;
    do
        got = read(fd, buf, sizeof buf);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    s.append(buf, static_cast<size_t>(got));
    return true;
}

// Appends what `fd` gives to `s` until it ends; stops at the deadline if it
// never does.
void read_to_end(int fd, std::string &s)
{
    const auto deadline = Clock::now() + kDeadline;
    while (read_some(fd, s, deadline)) {
    }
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

    explicit Pipe(int flags = 0)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | flags) != 0)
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

std::string slurp(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t got;
    for (off_t at = 0; (got = pread(fd, buf, sizeof buf, at)) > 0; at += got)
        s.append(buf, static_cast<size_t>(got));
    if (got < 0)
        fail("reading back the output");
    return s;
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
// survive exec. Safe between fork and exec.
void default_signals()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; sig++)
        sigaction(sig, &dfl, nullptr); // fails harmlessly for KILL and STOP
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

int decode(int st)
{
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Kills a child that is still running and reaps it.
void reap(pid_t pid)
{
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

void Fd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

void Child::start(int in, int out, int err, long file_limit)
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

    // A runner that ignores SIGCHLD would have its children reaped for it,
    // and waitpid would find none; the test process needs the default.
    std::signal(SIGCHLD, SIG_DFL);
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
    default_signals();
    if (file_limit >= 0) {
        // Past the limit a write then fails with EFBIG instead of killing.
        const rlimit limit{static_cast<rlim_t>(file_limit),
                           static_cast<rlim_t>(file_limit)};
        if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
            setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(127);
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

Child::~Child()
{
    if (pid_ > 0)
        reap(pid_);
}

// A pidfd wakes the wait the moment the child exits; without one (before
// Linux 5.3) the wait looks again every millisecond.
int Child::wait(int drain, std::string &drained)
{
    const auto deadline = Clock::now() + kDeadline;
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
        const int ms = left_ms(deadline);
        if (ms == 0) {
            reap(std::exchange(pid_, -1));
            return kTimedOut;
        }
        pollfd p[] = {{drain, POLLIN, 0}, {exited.get(), POLLIN, 0}};
        if (poll(p, 2, exited.get() >= 0 ? ms : 1) > 0 && p[0].revents != 0) {
            char buf[4096];
            const ssize_t got = read(drain, buf, sizeof buf);
            if (got > 0)
                drained.append(buf, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                drain = -1; // closed: poll ignores it from now on
        }
    }
}

namespace {

// The child's end of an output stream that is not captured.
Fd output_fd(Output o)
{
    switch (o) {
    case Output::dev_full:
        return open_or_fail("/dev/full", O_WRONLY);
    case Output::broken_pipe:
        return std::move(Pipe().write_end); // its reader is gone at once
    case Output::captured:
    case Output::closed:
        break;
    }
    return Fd();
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
        Pipe p(O_NONBLOCK);
        write_all(p.write_end.get(), input, Clock::now() + kDeadline);
        writer = std::move(p.write_end);
        return std::move(p.read_end);
    }
    case Input::closed:
        break;
    }
    return Fd();
}

// Runs the program to its end with its streams as `s` says; standard
// output, when captured, goes to a file that may grow only to `file_limit`
// bytes, and standard error, when captured, into a pipe, which the limit
// does not touch.
Outcome run(const std::string &input, const Streams &s, long file_limit)
{
    Fd writer;
    const Fd in = input_fd(s.in, input, writer);
    const Fd out = s.out == Output::captured ? temp_file("") : output_fd(s.out);
    Fd err_reader;
    Fd err = output_fd(s.err);
    if (s.err == Output::captured) {
        Pipe p;
        err_reader = std::move(p.read_end);
        err = std::move(p.write_end);
    }

    Child child;
    child.start(in.get(), out.get(), err.get(), file_limit);
    err.reset(); // the child's exit then ends the pipe

    Outcome o;
    o.status = child.wait(err_reader.get(), o.err);
    if (o.status != kTimedOut && err_reader.get() >= 0)
        read_to_end(err_reader.get(), o.err);
    if (s.out == Output::captured)
        o.out = slurp(out.get());
    return o;
}

} // namespace

Outcome run_program(const std::string &input, const Streams &streams)
{
    return run(input, streams, -1);
}

Outcome run_program_with_file_limit(const std::string &input, long limit)
{
    return run(input, Streams{}, limit);
}

Dialogue::Dialogue()
{
    // A write to a program that has already ended should fail the test,
    // not kill the test runner. The child gets the default back.
    std::signal(SIGPIPE, SIG_IGN);

    Pipe to_child, from_child;
    // Only our end is non-blocking, so that an answer has a deadline too.
    if (fcntl(to_child.write_end.get(), F_SETFL, O_NONBLOCK) != 0)
        fail("fcntl");
    child_.start(to_child.read_end.get(), from_child.write_end.get(),
                 from_child.write_end.get());
    in_ = std::move(to_child.write_end);
    out_ = std::move(from_child.read_end);
}

std::string Dialogue::await(const std::string &text)
{
    const auto deadline = Clock::now() + kDeadline;
    auto ends_with_text = [&] {
        return pending_.size() >= text.size() &&
               pending_.compare(pending_.size() - text.size(), text.size(),
                                text) == 0;
    };
    while (!ends_with_text() && read_some(out_.get(), pending_, deadline)) {
    }
    return std::exchange(pending_, std::string());
}

void Dialogue::answer(const std::string &text)
{
    write_all(in_.get(), text, Clock::now() + kDeadline);
}

void Dialogue::hang_up() { in_.reset(); }

std::string Dialogue::rest()
{
    read_to_end(out_.get(), pending_);
    return std::exchange(pending_, std::string());
}

int Dialogue::wait()
{
    std::string ignored;
    return child_.wait(-1, ignored);
}
