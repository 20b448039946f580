// It informs the default link: a hardened static PIE (MERGESORT_STATIC).
//
// Whole runs of the built mergesort on a 20-value input, alternating in one
// run with the same program linked as the package links it (a dynamic PIE,
// hardened alike), the same program static at a fixed address without any
// hardening, and a floor process that only reads its input and writes one
// line. Prints the median wall time and the peak resident memory of each,
// against the floor's.
//
// Usage: run_bench [rounds]   (default 500); the input is made in TMPDIR.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Command {
    const char *name;
    std::string path;
    std::vector<double> micros;
    long peak_rss_kib = 0;
};

// Every run gets the same empty environment, so that none pays for what the
// caller's holds (an LD_PRELOAD, say).
char *no_environment[] = {nullptr};

[[noreturn]] void die(const std::string &what)
{
    std::perror(("run_bench: " + what).c_str());
    std::exit(1);
}

// A file in TMPDIR holding the bytes, unlinked at once so that no way out of
// the benchmark leaves it behind. Every run reads it through a copy of this
// descriptor, from the start.
int input_file(const std::string &bytes)
{
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string dir =
        tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    std::string path = dir + "/mergesort-bench-XXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        die("creating the input in " + dir);
    unlink(path.c_str());
    if (write(fd, bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size()))
        die("writing the input in " + dir);
    return fd;
}

// The number of rounds: a whole number from 1 up, 500 when not given.
int rounds_from(int argc, char **argv)
{
    if (argc == 1)
        return 500;
    char *end = nullptr;
    errno = 0;
    long rounds = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc > 2 || end == argv[1] || *end != '\0' || errno != 0 ||
        rounds < 1 || rounds > 1000000) {
        std::fprintf(stderr, "usage: run_bench [rounds]   (1 to 1000000, "
                             "default 500)\n");
        std::exit(2);
    }
    return static_cast<int>(rounds);
}

void rewind_input(int input)
{
    if (lseek(input, 0, SEEK_SET) != 0)
        die("rewinding the input");
}

[[noreturn]] void fail(const Command &c, const char *what)
{
    std::fprintf(stderr, "run_bench: %s %s\n", c.name, what);
    std::exit(1);
}

void check_exit(const Command &c, int status)
{
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(c, "failed");
}

// One timed run, with the file actions' standard input and output: the
// wall time from spawn to exit.
void time_once(Command &c, const posix_spawn_file_actions_t &io, int input)
{
    rewind_input(input);
    char *argv[] = {c.path.data(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (int rc =
            posix_spawn(&pid, argv[0], &io, nullptr, argv, no_environment)) {
        errno = rc;
        die("starting " + c.path);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid)
        die("waitpid");
    auto end = std::chrono::steady_clock::now();

    check_exit(c, status);
    c.micros.push_back(
        std::chrono::duration<double, std::micro>(end - start).count());
}

long vm_hwm_kib(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        die(path);
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

// One untimed run that stops the process just before it exits and reads its
// peak resident memory. The ru_maxrss of wait4 will not do: it also counts
// the memory of the process that was replaced by exec, here this one.
void measure_rss(Command &c, int input, int output)
{
    rewind_input(input);
    char *argv[] = {c.path.data(), nullptr};
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        if (dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(127);
        execve(argv[0], argv, no_environment);
        _exit(127);
    }

    int status;
    long kib = -1;
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int sig = WSTOPSIG(status);
        if (sig == SIGTRAP && status >> 16 == PTRACE_EVENT_EXIT) {
            kib = vm_hwm_kib(pid);
            sig = 0;
        } else if (sig == SIGTRAP && kib < 0) { // stopped at exec
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
            sig = 0;
        }
        ptrace(PTRACE_CONT, pid, nullptr, sig);
    }
    check_exit(c, status);
    if (kib < 0)
        fail(c, "exited before its peak resident memory was read");
    c.peak_rss_kib = std::max(c.peak_rss_kib, kib);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = rounds_from(argc, argv);
    const int warmup = 20;

    std::mt19937 rng(2026);
    std::string dialogue = "20";
    for (int i = 0; i < 20; i++)
        dialogue += " " + std::to_string(static_cast<int>(rng()) % 100000);
    const int input = input_file(dialogue + "\n");
    const int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (output < 0)
        die("/dev/null");
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_adddup2(&io, input, 0);
    posix_spawn_file_actions_adddup2(&io, output, 1);

    std::vector<Command> commands = {
        {"mergesort", MERGESORT_PATH, {}},
        {"dynamic", DYNAMIC_PATH, {}},
        {"unhardened", PLAIN_PATH, {}},
        {"floor", FLOOR_PATH, {}},
    };

    // Alternating, so that whatever else the machine does touches them all.
    // The warm-up rounds, which read each program into the page cache, are
    // not counted.
    for (int r = 0; r < warmup + rounds; r++)
        for (Command &c : commands) {
            time_once(c, io, input);
            if (r < warmup)
                c.micros.clear();
        }
    // A small process's peak RSS varies from run to run with what the page
    // cache already maps for it, so the largest of several runs is shown.
    for (int r = 0; r < 20; r++)
        for (Command &c : commands)
            measure_rss(c, input, output);

    const Command &floor = commands.back();
    const double floor_us = median(floor.micros);
    const auto floor_rss = static_cast<double>(floor.peak_rss_kib);
    std::printf("%d alternating rounds of whole runs on 20 values\n", rounds);
    std::printf("%-10s %12s %9s %14s %9s\n", "command", "median us", "/floor",
                "peak RSS KiB", "/floor");
    for (const Command &c : commands) {
        double us = median(c.micros);
        std::printf("%-10s %12.1f %9.2f %14ld %9.2f\n", c.name, us,
                    us / floor_us, c.peak_rss_kib,
                    static_cast<double>(c.peak_rss_kib) / floor_rss);
    }
    return 0;
}
