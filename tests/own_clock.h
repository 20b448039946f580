// The program's own time, as every deadline in the tests counts it: its
// time on a CPU and asleep, not its time queued for a CPU, nor the time the
// test process was stopped, as by Ctrl-Z. A process that is queued on a
// busy builder is not hung; one that spins or sleeps is. child.cpp counts a
// started program's time; own_time_limit.cpp an in-process test's, as the
// wall time less its run delay. These use only calls that are safe in a
// signal handler.
#pragma once

#include <cstdint>
#include <ctime>
#include <fcntl.h>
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

// A process's time on a CPU and its run delay, in nanoseconds, from the
// schedstat file at `path` (/proc/PID/schedstat); false when it cannot be
// read or the kernel keeps no such figures.
inline bool read_schedstat(const char *path, std::int64_t &cpu_ns,
                           std::int64_t &delay_ns)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[96];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return false;
    std::int64_t fields[2] = {0, 0};
    ssize_t i = 0;
    for (std::int64_t &f : fields) {
        for (; i < got && text[i] >= '0' && text[i] <= '9'; i++)
            f = f * 10 + (text[i] - '0');
        if (i >= got || text[i] != ' ')
            return false;
        i++;
    }
    cpu_ns = fields[0];
    delay_ns = fields[1];
    return true;
}
