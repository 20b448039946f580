#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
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

pid_t spawn(const posix_spawn_file_actions_t &actions)
{
    std::vector<std::string> words = command();
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid;
    int rc =
        posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (rc != 0) {
        errno = rc;
        fail(("starting " + words[0]).c_str());
    }
    return pid;
}

int wait_for(pid_t pid)
{
    int st;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            fail("waitpid");
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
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
    std::fclose(f);
    return s;
}

} // namespace

Outcome run_program(const std::string &input, Stdout where)
{
    // Files rather than pipes: the child never blocks on a full pipe, and
    // whatever it leaves unread on standard input is simply left there.
    FILE *in = temp_file(input);
    FILE *out = temp_file("");
    FILE *err = temp_file("");

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fileno(in), 0);
    switch (where) {
    case Stdout::captured:
        posix_spawn_file_actions_adddup2(&fa, fileno(out), 1);
        break;
    case Stdout::dev_full:
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/full", O_WRONLY, 0);
        break;
    case Stdout::closed:
        posix_spawn_file_actions_addclose(&fa, 1);
        break;
    }
    posix_spawn_file_actions_adddup2(&fa, fileno(err), 2);
    pid_t pid = spawn(fa);
    posix_spawn_file_actions_destroy(&fa);

    Outcome o;
    o.status = wait_for(pid);
    std::fclose(in);
    o.out = slurp(out);
    o.err = slurp(err);
    return o;
}

Dialogue::Dialogue()
{
    // A write to a program that has already ended should fail the test,
    // not kill the test runner.
    std::signal(SIGPIPE, SIG_IGN);

    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
        fail("pipe2");

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
    pid_ = spawn(fa);
    posix_spawn_file_actions_destroy(&fa);

    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
}

Dialogue::~Dialogue()
{
    close_input();
    if (out_ >= 0)
        ::close(out_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

bool Dialogue::read_some(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd p{out_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
        return true;
    if (ready <= 0)
        return false;
    char buf[4096];
    ssize_t got = ::read(out_, buf, sizeof buf);
    if (got <= 0)
        return false;
    pending_.append(buf, static_cast<size_t>(got));
    return true;
}

std::string Dialogue::await(const std::string &text, std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!(pending_.size() >= text.size() &&
             pending_.compare(pending_.size() - text.size(), text.size(),
                              text) == 0))
        if (!read_some(deadline))
            break;
    return std::exchange(pending_, std::string());
}

void Dialogue::answer(const std::string &text)
{
    // A short write to a pipe is atomic, so one call delivers it whole.
    if (::write(in_, text.data(), text.size()) !=
        static_cast<ssize_t>(text.size()))
        fail("writing to the program");
}

void Dialogue::close_input()
{
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
}

std::string Dialogue::rest(std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (read_some(deadline)) {
    }
    return std::exchange(pending_, std::string());
}

int Dialogue::wait()
{
    int status = wait_for(pid_);
    pid_ = -1;
    return status;
}
