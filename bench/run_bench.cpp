// Whole runs of the built mergesort on a 20-value input read from a file,
// alternating in one run with the same program linked as the package links
// it (a dynamic PIE, hardened alike), the same program linked without any
// hardening, `sort -n` on the same values and a floor process that only
// reads its input and writes one line. Prints the median wall time and the
// peak resident memory of each, and their ratios.
//
// Usage: run_bench [rounds]   (default 500)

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
    std::vector<std::string> argv;
    std::string input; // path of the file given as standard input
    std::vector<double> micros;
    long peak_rss_kib = 0;
};

// The input files, removed at exit on every path.
std::vector<std::string> temp_files;

void remove_temp_files()
{
    for (const std::string &path : temp_files)
        unlink(path.c_str());
}

[[noreturn]] void die(const std::string &what)
{
    std::perror(what.c_str());
    std::exit(1);
}

std::string write_temp(const std::string &bytes)
{
    char path[] = "/tmp/mergesort-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        die("creating a benchmark input");
    temp_files.emplace_back(path);
    if (write(fd, bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size()))
        die("writing a benchmark input");
    close(fd);
    return path;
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

std::vector<char *> args(Command &c)
{
    std::vector<char *> argv;
    argv.reserve(c.argv.size() + 1);
    for (std::string &a : c.argv)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

void check_exit(const Command &c, int status)
{
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", c.name);
        std::exit(1);
    }
}

// One timed run, standard input from the command's file and standard output
// to /dev/null: the wall time from spawn to exit.
void time_once(Command &c, char **env)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, c.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv = args(c);

    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), env)) {
        errno = rc;
        die("starting " + c.argv[0]);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid)
        die("waitpid");
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&fa);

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
void measure_rss(Command &c, char **env)
{
    std::vector<char *> argv = args(c);
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        int in = open(c.input.c_str(), O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(127);
        execvpe(argv[0], argv.data(), env);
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
    c.peak_rss_kib = std::max(c.peak_rss_kib, kib);
}

// The file a command runs, found on PATH as the shell would.
std::string program_file(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string file = dirs.substr(start, end - start) + "/" + name;
        if (access(file.c_str(), X_OK) == 0)
            return file;
        start = end + 1;
    }
    return name;
}

void drop_from_cache(const std::string &name)
{
    const std::string file = program_file(name);
    int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        die("dropping " + file + " from the page cache");
    close(fd);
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
    std::atexit(remove_temp_files);

    std::mt19937 rng(2026);
    std::string dialogue = "20", lines;
    for (int i = 0; i < 20; i++) {
        std::string v = std::to_string(static_cast<int>(rng()) % 100000);
        dialogue += " " + v;
        lines += v + "\n";
    }
    dialogue += "\n";
    const std::string dialogue_file = write_temp(dialogue);
    const std::string lines_file = write_temp(lines);

    std::vector<Command> commands = {
        {"mergesort", {MERGESORT_PATH}, dialogue_file, {}},
        {"dynamic", {DYNAMIC_PATH}, dialogue_file, {}},
        {"unhardened", {PLAIN_PATH}, dialogue_file, {}},
        {"sort -n", {"sort", "-n"}, lines_file, {}},
        {"floor", {FLOOR_PATH}, dialogue_file, {}},
    };
    // The same plain locale for all, so sort -n does no locale work.
    char lc_all[] = "LC_ALL=C";
    char *env[] = {lc_all, nullptr};

    // How many pages of a program a run maps, and so what it costs, depends
    // on how much of its file the page cache holds, which the kernel may
    // have trimmed since it was built. Every program starts from the same
    // state: its file dropped from the cache, then read back by the warm-up.
    for (const Command &c : commands)
        drop_from_cache(c.argv[0]);

    // Alternating, so that whatever else the machine does touches them all.
    for (int r = 0; r < warmup + rounds; r++)
        for (Command &c : commands) {
            time_once(c, env);
            if (r < warmup)
                c.micros.clear();
        }
    // A small process's peak RSS varies from run to run with what the page
    // cache already maps for it, so the largest of several runs is shown.
    for (int r = 0; r < 20; r++)
        for (Command &c : commands)
            measure_rss(c, env);

    const Command &sort_n = commands[commands.size() - 2];
    const Command &floor = commands.back();
    const double floor_us = median(floor.micros);
    const double sort_us = median(sort_n.micros);
    const long floor_rss = floor.peak_rss_kib;
    std::printf("%d alternating rounds of whole runs on 20 values\n", rounds);
    std::printf("%-10s %12s %9s %9s %14s %9s\n", "command", "median us",
                "/floor", "/sort -n", "peak RSS KiB", "/floor");
    for (const Command &c : commands) {
        double us = median(c.micros);
        std::printf("%-10s %12.1f %9.2f %9.2f %14ld %9.2f\n", c.name, us,
                    us / floor_us, us / sort_us, c.peak_rss_kib,
                    static_cast<double>(c.peak_rss_kib) /
                        static_cast<double>(floor_rss));
    }
    return 0;
}
