// Bounds an in-process test on its own time, as the harness bounds each
// wait on the program (own_clock.h): ctest's timeout counts wall time and
// is only a backstop. An endless loop or an endless sleep in the code the
// test calls then fails it fast however busy the machine is. A look every
// second of wall time, from a timer's signal, aborts past the limit. The
// count starts again when the test process is continued after a stop, as
// by Ctrl-Z and fg: the stretch it was stopped in is no one's time.

#include "own_clock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

namespace {

constexpr std::int64_t kLimitNs =
    std::int64_t{MERGESORT_OWN_SECONDS} * 1'000'000'000;

std::int64_t start_ns = 0;
std::int64_t start_cpu_ns = 0;
std::int64_t start_delay_ns = 0;

void put(const char *text)
{
    const ssize_t put = write(2, text, std::strlen(text));
    static_cast<void>(put);
}

// Nanoseconds as whole milliseconds, without the allocator or stdio.
void put_ms(std::int64_t ns)
{
    char digits[24];
    char *at = digits + sizeof digits;
    *--at = '\0';
    std::int64_t ms = ns / 1'000'000;
    do
        *--at = static_cast<char>('0' + ms % 10);
    while ((ms /= 10) > 0 && at > digits);
    put(at);
}

void restart(int)
{
    const int saved = errno;
    start_ns = now_ns();
    read_schedstat("/proc/self/schedstat", start_cpu_ns, start_delay_ns);
    errno = saved;
}

void look(int)
{
    // The timer's signal of a stretch that ended in a stop, delivered
    // before the continue's, which is then held until this returns.
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1)
        return;
    const int saved = errno;
    std::int64_t cpu = start_cpu_ns;
    std::int64_t delay = start_delay_ns;
    const bool known = read_schedstat("/proc/self/schedstat", cpu, delay);
    const std::int64_t wall = now_ns() - start_ns;
    const std::int64_t own = wall - (delay - start_delay_ns);
    if (own >= kLimitNs) {
        put("\ntimed out: the test's limit of ");
        put_ms(kLimitNs);
        put(" ms of its own time passed: ");
        put_ms(wall);
        put(" ms of wall time, ");
        if (known) {
            put_ms(cpu - start_cpu_ns);
            put(" ms of them on a CPU and ");
            put_ms(delay - start_delay_ns);
            put(" ms waiting for one\n");
        } else {
            put("as the kernel gives no run delay\n");
        }
        std::abort();
    }
    errno = saved;
}

const struct OwnTimeLimit {
    OwnTimeLimit()
    {
        restart(0);
        // Each holds the other off, so that neither reads the count half
        // written.
        struct sigaction act {};
        act.sa_flags = SA_RESTART; // the code under test never sees EINTR
        sigemptyset(&act.sa_mask);
        sigaddset(&act.sa_mask, SIGCONT);
        act.sa_handler = look;
        sigaction(SIGALRM, &act, nullptr);
        sigemptyset(&act.sa_mask);
        sigaddset(&act.sa_mask, SIGALRM);
        act.sa_handler = restart;
        sigaction(SIGCONT, &act, nullptr);
        const itimerval every_second{{1, 0}, {1, 0}};
        setitimer(ITIMER_REAL, &every_second, nullptr);
    }
} kOwnTimeLimit;

} // namespace
