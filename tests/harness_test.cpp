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
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

// A command before the program's own, that leaves a mark on it the
// program does not make: a variable in its environment. In front of any
// command already named, such as an emulator, which must still run.
TEST(Harness, RunsTheProgramUnderMergesortRunUnder)
{
    std::string under = "env MERGESORT_UNDER_MARK=1";
    for (const std::string &w : run_under())
        under += " " + w;
    ASSERT_EQ(setenv("MERGESORT_RUN_UNDER", under.c_str(), 1), 0);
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
    EXPECT_TRUE(marked) << "the program did not run under " << under;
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
    // A quarter of the deadline, so that the one wait this row sits out
    // does not hold up the suite; a scale the harness refuses fails here.
    const double quarter = deadline_scale() / 4;
    ASSERT_EQ(setenv("MERGESORT_TEST_DEADLINE_SCALE",
                     std::to_string(std::max(quarter, 0.1)).c_str(), 1),
              0);
    Dialogue d;
    std::string arrived;
    EXPECT_NONFATAL_FAILURE(arrived = d.await("a[0]="), "timed out");
    EXPECT_EQ(arrived, "n=");
    const pid_t pid = d.pid();
    EXPECT_EQ(d.wait(), -1);
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH)
        << "the program is still there";
}

// A program that leaves a process running fails its row, and the process
// is killed: here `setsid -f` runs the program in a session of its own and
// ends at once, as the parent of a daemon does, and the program is still
// waiting for its count when the run ends.
TEST(Harness, KillsWhatTheProgramLeavesRunning)
{
    if (const char *why = leftovers_unseen())
        GTEST_SKIP() << why;
    std::string under = "setsid -f";
    for (const std::string &w : run_under())
        under += " " + w;
    ASSERT_EQ(setenv("MERGESORT_RUN_UNDER", under.c_str(), 1), 0);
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
    std::string under = "timeout 600";
    for (const std::string &w : run_under())
        under += " " + w;
    ASSERT_EQ(setenv("MERGESORT_RUN_UNDER", under.c_str(), 1), 0);
    AtTerminal t;
    t.output_to_pipe = true;
    t.ignored = {SIGHUP};
    try {
        hang_up(t);
        ADD_FAILURE() << "the hang-up ran under " << under;
    } catch (const Unavailable &e) {
        EXPECT_NE(std::string(e.what()).find("MERGESORT_RUN_UNDER's timeout"),
                  std::string::npos)
            << e.what();
    }
}

} // namespace
