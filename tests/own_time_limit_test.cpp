// The in-process tests' limit on their own time (own_time_limit.cpp),
// linked here with a limit of a second: this program only spins, and the
// limit must end it, saying it timed out. Should it not, ctest's timeout
// fails the test.

#include <csignal>
#include <unistd.h>

namespace {

// The limit ends the program by abort: ctest then reads what it printed,
// not a crash, and no core file is left behind.
void ended(int) { _exit(0); }

} // namespace

int main()
{
    std::signal(SIGABRT, ended);
    for (volatile bool spin = true; spin;) {
    }
}
