// The program's own time, as every deadline in the tests counts it: its
// time on a CPU and asleep, not its time queued for a CPU, nor the time the
// test process was stopped, as by Ctrl-Z. A process that is queued on a
// busy builder is not hung; one that spins or sleeps is. child.cpp counts a
// started program's time (Deadline::count says how); own_time_limit.cpp
// bounds an in-process test's CPU time.
#pragma once

#include <cstdint>
#include <ctime>
#include <linux/time_types.h>
#include <sys/syscall.h>
#include <unistd.h>

// The kernel's monotonic clock in nanoseconds, through the system call
// itself rather than libc, which a preloaded library can replace to fake or
// freeze the time; -1 if it fails.
inline std::int64_t now_ns()
{
    __kernel_timespec t{};
#ifdef SYS_clock_gettime64
    const long got = syscall(SYS_clock_gettime64, CLOCK_MONOTONIC, &t);
#else
    const long got = syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &t);
#endif
    return got == 0 ? t.tv_sec * 1'000'000'000 + t.tv_nsec : -1;
}
