// Bounds an in-process test on its own time, its CPU time, as the harness
// bounds each wait on the program (own_clock.h): ctest's timeout counts
// wall time and is only a backstop. An endless loop in the code the test
// calls then fails it fast however busy the machine is, and neither a
// queue for a CPU nor a stopped run counts; that code never sleeps. A
// timer on the process's CPU time aborts at the limit.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

namespace {

void put(const char *text)
{
    const ssize_t put = write(2, text, std::strlen(text));
    static_cast<void>(put);
}

// A number's digits, without the allocator or stdio.
void put_number(long n)
{
    char digits[24];
    char *at = digits + sizeof digits;
    *--at = '\0';
    do
        *--at = static_cast<char>('0' + n % 10);
    while ((n /= 10) > 0 && at > digits);
    put(at);
}

void limit_reached(int)
{
    put("\ntimed out: the test's limit of ");
    put_number(MERGESORT_OWN_SECONDS);
    put(" s of its CPU time passed\n");
    std::abort();
}

const struct OwnTimeLimit {
    OwnTimeLimit()
    {
        struct sigaction act {};
        act.sa_handler = limit_reached;
        sigemptyset(&act.sa_mask);
        sigaction(SIGPROF, &act, nullptr);
        const itimerval once{{0, 0}, {MERGESORT_OWN_SECONDS, 0}};
        setitimer(ITIMER_PROF, &once, nullptr);
    }
} kOwnTimeLimit;

} // namespace
