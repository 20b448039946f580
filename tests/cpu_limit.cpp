// Bounds a test process's own CPU time, so that an endless loop in the
// code it calls fails fast however busy the machine is, where ctest's
// timeout counts wall time and is only a backstop: SIGXCPU at the limit,
// and SIGKILL a second later should it be ignored.

#include <sys/resource.h>

namespace {

const struct CpuLimit {
    CpuLimit()
    {
        rlimit cap{MERGESORT_CPU_SECONDS, MERGESORT_CPU_SECONDS + 1};
        rlimit now{};
        if (getrlimit(RLIMIT_CPU, &now) == 0 && now.rlim_max != RLIM_INFINITY &&
            now.rlim_max < cap.rlim_max)
            cap = {now.rlim_max > 0 ? now.rlim_max - 1 : 0, now.rlim_max};
        setrlimit(RLIMIT_CPU, &cap);
    }
} kCpuLimit;

} // namespace
