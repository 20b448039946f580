#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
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

// Owns a file descriptor, and closes it at the end of its scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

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

// What the child's standard streams are: a descriptor to take over, or -1
// to leave the stream closed.
struct Streams {
    int in;
    int out;
    int err;
    long file_limit = -1; // RLIMIT_FSIZE in bytes, or -1 for none
};

pid_t start(const Streams &s)
{
    std::vector<std::string> words = command();
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid > 0)
        return pid;

    // The child: only calls that are safe between fork and exec.
    const int fds[] = {s.in, s.out, s.err};
    for (int target = 0; target < 3; target++)
        if (fds[target] < 0)
            close(target);
        else if (dup2(fds[target], target) < 0)
            _exit(127);
    if (s.file_limit >= 0) {
        // Past the limit a write then fails with EFBIG instead of killing.
        const rlimit limit{static_cast<rlim_t>(s.file_limit),
                           static_cast<rlim_t>(s.file_limit)};
        if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
            setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(127);
    }
    execvp(argv[0], argv.data());
    _exit(127);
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

// Waits for the child to exit, reading `drain` meanwhile so the child never
// blocks on a full pipe; kills it at the deadline. A pidfd wakes the wait
// the moment the child exits; without one (before Linux 5.3) the wait
// looks again every millisecond.
int wait_until(pid_t pid, int drain, std::string &drained,
               Clock::time_point deadline)
{
    const Fd exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));

    for (;;) {
        int st;
        pid_t done = waitpid(pid, &st, WNOHANG);
        if (done == pid)
            return decode(st);
        if (done < 0 && errno != EINTR)
            fail("waitpid");
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - Clock::now());
        if (left.count() <= 0) {
            reap(pid);
            return kTimedOut;
        }
        pollfd p[] = {{drain, POLLIN, 0}, {exited.get(), POLLIN, 0}};
        int wake = exited.get() >= 0 ? static_cast<int>(left.count()) : 1;
        if (poll(p, 2, wake) > 0 && p[0].revents != 0) {
            char buf[4096];
            ssize_t got = read(drain, buf, sizeof buf);
            if (got > 0)
                drained.append(buf, static_cast<size_t>(got));
            else
                drain = -1; // closed: poll ignores it from now on
        }
    }
}

// Reads a pipe to its end, once its writer has exited.
void drain_rest(int fd, std::string &s)
{
    char buf[4096];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(got));
}

// A temporary file that removes itself, holding `bytes` from its start.
FILE *temp_file(const std::string &bytes)
{
    FILE *f = std::tmpfile();
    if (f == nullptr)
        fail("tmpfile");
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
        fail("writing a temporary file");
    return f;
}

std::string slurp(FILE *f)
{
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, got);
    return s;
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

// Runs the program to its end: standard input from a file, standard output
// as `out_fd` says, standard error into a pipe.
Outcome run(const std::string &input, int out_fd, long file_limit)
{
    // A file rather than a pipe: whatever the child leaves unread on
    // standard input is simply left there.
    FILE *in = temp_file(input);
    Pipe err;
    pid_t pid = start({fileno(in), out_fd, err.write_end.get(), file_limit});
    err.write_end.reset();

    Outcome o;
    o.status =
        wait_until(pid, err.read_end.get(), o.err, Clock::now() + kDeadline);
    if (o.status != kTimedOut)
        drain_rest(err.read_end.get(), o.err);
    std::fclose(in);
    return o;
}

// Runs the program with standard output on a file, and reads it back.
Outcome run_captured(const std::string &input, long file_limit)
{
    FILE *out = temp_file("");
    Outcome o = run(input, fileno(out), file_limit);
    o.out = slurp(out);
    std::fclose(out);
    return o;
}

} // namespace

Outcome run_program(const std::string &input, Stdout where)
{
    switch (where) {
    case Stdout::captured:
        return run_captured(input, -1);
    case Stdout::dev_full: {
        const Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (full.get() < 0)
            fail("opening /dev/full");
        return run(input, full.get(), -1);
    }
    case Stdout::closed:
        break;
    }
    return run(input, -1, -1);
}

Outcome run_program_with_file_limit(const std::string &input, long limit)
{
    return run_captured(input, limit);
}

Dialogue::Dialogue()
{
    // A write to a program that has already ended should fail the test,
    // not kill the test runner.
    std::signal(SIGPIPE, SIG_IGN);

    Pipe to_child, from_child;
    pid_ = start({to_child.read_end.get(), from_child.write_end.get(),
                  from_child.write_end.get()});
    in_ = to_child.write_end.release();
    out_ = from_child.read_end.release();
}

Dialogue::~Dialogue()
{
    hang_up();
    if (out_ >= 0)
        close(out_);
    if (pid_ > 0)
        reap(pid_);
}

bool Dialogue::read_some(Clock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{out_, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buf[4096];
        ssize_t got = read(out_, buf, sizeof buf);
        if (got <= 0)
            return false;
        pending_.append(buf, static_cast<size_t>(got));
        return true;
    }
}

std::string Dialogue::await(const std::string &text)
{
    const auto deadline = Clock::now() + kDeadline;
    auto ends_with_text = [&] {
        return pending_.size() >= text.size() &&
               pending_.compare(pending_.size() - text.size(), text.size(),
                                text) == 0;
    };
    while (!ends_with_text() && read_some(deadline)) {
    }
    return std::exchange(pending_, std::string());
}

void Dialogue::answer(const std::string &text)
{
    // A short write to a pipe is atomic, so one call delivers it whole.
    if (write(in_, text.data(), text.size()) !=
        static_cast<ssize_t>(text.size()))
        fail("writing to the program");
}

void Dialogue::hang_up()
{
    if (in_ >= 0)
        close(in_);
    in_ = -1;
}

std::string Dialogue::rest()
{
    const auto deadline = Clock::now() + kDeadline;
    while (read_some(deadline)) {
    }
    return std::exchange(pending_, std::string());
}

int Dialogue::wait()
{
    std::string ignored;
    int status = wait_until(pid_, -1, ignored, Clock::now() + kDeadline);
    pid_ = -1;
    return status;
}
