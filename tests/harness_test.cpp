// The harness itself: it starts the program under what MERGESORT_RUN_UNDER
// names, and fails fast on a program that hangs. These run in processes of
// their own, never among the rows: after a hang, every later run in the
// same process fails at once, by design.

#include "child.h"
#include "process.h"
#include "terminal.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// This test run as the program by the rows below, with
// MERGESORT_HARNESS_PROGRAM naming what it does, before any test starts.
const struct AsTheProgram {
    AsTheProgram()
    {
        const char *what = std::getenv("MERGESORT_HARNESS_PROGRAM");
        if (what == nullptr)
            return;
        const std::string does = what;
        if (does == "work") {
            for (timespec used{}; used.tv_sec < 1;)
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
            _exit(0);
        }
        // The parent of a vfork is in uninterruptible sleep until its
        // child ends, which is killed with it; under an emulator that
        // forks instead, the parent sleeps. That hang is the point, so the
        // checks against vfork and what its child calls do not apply.
        // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.vfork)
        if (does == "vfork" && vfork() == 0) {
            // NOLINTNEXTLINE(clang-analyzer-unix.Vfork)
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;)
                pause();
        }
        for (const volatile bool spin = does == "spin";;)
            if (!spin)
                pause();
    }
} kAsTheProgram;

// Sets MERGESORT_RUN_UNDER to `first`, then what it names now, such as an
// emulator, which must still run, then `last`; false where setenv fails.
bool run_under_between(const std::string &first, const std::string &last = "")
{
    std::string under = first;
    for (const std::string &w : run_under())
        under += " " + w;
    if (!last.empty())
        under += " " + last;
    return setenv("MERGESORT_RUN_UNDER", under.c_str(), 1) == 0;
}

// Has the harness start this test as the program, doing `what`, under
// what MERGESORT_RUN_UNDER names, such as an emulator; empty, or why not.
std::string run_as_the_program(const std::string &what)
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return std::string("this test cannot find itself to run as the "
                           "program: /proc/self/exe: ") +
               std::strerror(errno);
    if (!run_under_between("env MERGESORT_HARNESS_PROGRAM=" + what, self))
        return std::string("setenv: ") + std::strerror(errno);
    return "";
}

// Sets the deadline scale to `factor` times what it is, at least 0.1; a
// scale the harness refuses fails here.
void scale_deadline(double factor)
{
    ASSERT_EQ(
        setenv("MERGESORT_TEST_DEADLINE_SCALE",
               std::to_string(std::max(factor * deadline_scale(), 0.1)).c_str(),
               1),
        0);
}

// A command before the program's own, that leaves a mark on it the
// program does not make: a variable in its environment. In front of any
// command already named, such as an emulator, which must still run.
TEST(Harness, RunsTheProgramUnderMergesortRunUnder)
{
    ASSERT_TRUE(run_under_between("env MERGESORT_UNDER_MARK=1"));
    Dialogue d;
    ASSERT_EQ(d.await("n="), "n=");
    std::string unwatched;
    const std::string proc = d.proc(unwatched);
    if (proc.empty())
        GTEST_SKIP() << "the program's environment cannot be seen: "
                     << unwatched;
    std::ifstream environ_file(proc + "/environ");
    if (!environ_file)
        GTEST_SKIP() << "the program's environment cannot be seen: " << proc
                     << "/environ";
    bool marked = false;
    for (std::string v; std::getline(environ_file, v, '\0');)
        marked = marked || v == "MERGESORT_UNDER_MARK=1";
    EXPECT_TRUE(marked) << "the program did not run under "
                        << std::getenv("MERGESORT_RUN_UNDER");
    d.close_input();
    EXPECT_EQ(d.rest(), "\n\n");
    EXPECT_EQ(d.wait(), 0);
}

// A dialogue never answered hangs: the wait for a prompt that never comes
// fails the test, saying it timed out, and returns what came; the wait for
// the exit then gives the timed-out status at once, and the program is
// gone. Should the deadline go, this test is what ctest's timeout ends.
TEST(Harness, FailsFastOnAHang)
{
    // A quarter, so that the one wait this row sits out does not hold up
    // the suite.
    scale_deadline(0.25);
    Dialogue d;
    std::string arrived;
    EXPECT_NONFATAL_FAILURE(arrived = d.await("a[0]="), "timed out");
    EXPECT_EQ(arrived, "n=");
    const pid_t pid = d.pid();
    EXPECT_EQ(d.wait(), -1);
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH)
        << "the program is still there";
}

// A program that hangs on its own, spinning on a CPU or in uninterruptible
// sleep, fails the wait for its first prompt, and is gone. Should a hang
// not be caught, ctest's timeout ends the row.
class HangTest : public testing::TestWithParam<const char *> {};

TEST_P(HangTest, FailsFast)
{
    scale_deadline(0.25);
    const std::string unable = run_as_the_program(GetParam());
    if (!unable.empty())
        GTEST_SKIP() << unable;
    Dialogue d;
    EXPECT_NONFATAL_FAILURE(d.await("n="), "timed out");
    const pid_t pid = d.pid();
    EXPECT_EQ(d.wait(), -1);
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH)
        << "the program is still there";
}

INSTANTIATE_TEST_SUITE_P(Harness, HangTest, testing::Values("spin", "vfork"),
                         [](const auto &row) {
                             return std::string(row.param) == "spin"
                                        ? "SpinningOnACpu"
                                        : "InUninterruptibleSleep";
                         });

// A program that works for a second on a CPU and exits: it exits within
// the deadline, and past a tenth of it.
struct Work {
    const char *name;
    const char *scale; // MERGESORT_TEST_DEADLINE_SCALE
    bool times_out;
};

class WorkOnACpuTest : public testing::TestWithParam<Work> {};

TEST_P(WorkOnACpuTest, CountsAsTheProgramsTime)
{
    ASSERT_EQ(setenv("MERGESORT_TEST_DEADLINE_SCALE", GetParam().scale, 1), 0);
    const std::string unable = run_as_the_program("work");
    if (!unable.empty())
        GTEST_SKIP() << unable;
    Dialogue d;
    if (GetParam().times_out) {
        int status = 0;
        EXPECT_NONFATAL_FAILURE(status = d.wait(), "timed out");
        EXPECT_EQ(status, -1);
    } else {
        EXPECT_EQ(d.wait(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Harness, WorkOnACpuTest,
                         testing::Values(Work{"WithinTheDeadline", "1", false},
                                         Work{"PastATenthOfIt", "0.1", true}),
                         [](const auto &row) { return row.param.name; });

// A program that leaves a process running fails its row, and the process
// is killed: here `setsid -f` runs the program in a session of its own and
// ends at once, as the parent of a daemon does, and the program is still
// waiting for its count when the run ends.
TEST(Harness, KillsWhatTheProgramLeavesRunning)
{
    if (const char *why = leftovers_unseen())
        GTEST_SKIP() << why;
    ASSERT_TRUE(run_under_between("setsid -f"));
    EXPECT_NONFATAL_FAILURE(
        {
            Dialogue d;
            EXPECT_EQ(d.await("n="), "n=");
            EXPECT_EQ(d.wait(), 0);
        },
        "the program left a process running");
    siginfo_t info{};
    EXPECT_TRUE(waitid(P_ALL, 0, &info, WEXITED | WNOHANG) != 0 &&
                errno == ECHILD)
        << "a process the program started is still there";
}

// A command in MERGESORT_RUN_UNDER that runs the program in a process of
// its own is what the harness watches, not the program: a hang-up row,
// which must see the call the program waits in, cannot run, and says why.
TEST(Harness, NamesARunnerThatForksTheProgram)
{
    if (const char *why = hang_up_unavailable())
        GTEST_SKIP() << why;
    ASSERT_TRUE(run_under_between("timeout 600"));
    AtTerminal t;
    t.output_to_pipe = true;
    t.ignored = {SIGHUP};
    try {
        hang_up(t);
        ADD_FAILURE() << "the hang-up ran under "
                      << std::getenv("MERGESORT_RUN_UNDER");
    } catch (const Unavailable &e) {
        EXPECT_NE(std::string(e.what()).find("MERGESORT_RUN_UNDER's timeout"),
                  std::string::npos)
            << e.what();
    }
}

} // namespace
