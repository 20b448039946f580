// The whole program as a user meets it: a live dialogue in which each
// answer is written only once its prompt has arrived, whole inputs from a
// file or a pipe, and input that cannot be read or output that cannot be
// written. Each case checks the exact bytes and the exit status.

#include "process.h"
#include "table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

const std::string kTwentyPrompts =
    "n=a[0]=a[1]=a[2]=a[3]=a[4]=a[5]=a[6]=a[7]=a[8]=a[9]=a[10]=a[11]=a[12]="
    "a[13]=a[14]=a[15]=a[16]=a[17]=a[18]=a[19]=";
const std::string kAboveTwenty =
    "mergesort: the count is above 20; at most 20 values are read\n";

// One exchange of a live dialogue: the exact text that must arrive, then
// the answer written to it, or standard input closed instead.
struct Step {
    std::string arrives;
    std::string answer;
    bool ends_input = false;
};

struct Script {
    const char *name;
    std::vector<Step> steps;
    std::string last; // all that arrives after the last step, to the end
    int status;
};

// A failing row prints as its name and the bytes it expects.
void PrintTo(const Script &s, std::ostream *os)
{
    *os << s.name << ":";
    for (const Step &step : s.steps)
        *os << " awaits " << testing::PrintToString(step.arrives)
            << (step.ends_input
                    ? ", ends its input;"
                    : ", answers " + testing::PrintToString(step.answer) + ";");
    *os << " then " << testing::PrintToString(s.last) << ", status "
        << s.status;
}

// The steps that answer prompts a[from]= on with `values`, one per line.
std::vector<Step> values_from(int from, const std::vector<int> &values)
{
    std::vector<Step> steps;
    steps.reserve(values.size());
    for (int v : values)
        steps.push_back(
            {"a[" + std::to_string(from++) + "]=", std::to_string(v) + "\n"});
    return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<int> kTwentyDown = {20, 19, 18, 17, 16, 15, 14, 13, 12, 11,
                                      10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
const std::string kTwentyDownLines =
    "20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 \n"
    "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 \n";

// Standard input stays open to the end unless a step ends it, so a program
// that asked for one answer more would wait, and fail at the deadline.
// clang-format off
const Script kScripts[] = {
    {"Typical",
     {{"n=", "3\n"}, {"a[0]=", "5\n"}, {"a[1]=", "1\n"}, {"a[2]=", "4\n"}},
     "5 1 4 \n1 4 5 \n", 0},
    {"SeveralAnswersOnOneLine", {{"n=", "3 5\n"}, {"a[0]=a[1]=", "1 4\n"}},
     "a[2]=5 1 4 \n1 4 5 \n", 0},
    // After the 20th answer both lines come without any more input.
    {"TwentyValues",
     std::vector<Step>{{"n=", "20\n"}} + values_from(0, kTwentyDown),
     kTwentyDownLines, 0},
    // The note comes as soon as the count is read, before the first prompt;
    // the values past the 20th are never asked for.
    {"AboveTwentyAsksForTwenty",
     std::vector<Step>{{"n=", "25\n"}, {kAboveTwenty + "a[0]=", "20\n"}} +
         values_from(1, {19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                         9, 8, 7, 6, 5, 4, 3, 2, 1}),
     kTwentyDownLines, 0},
    // The stream fails at the letter: the remaining prompts and both lines
    // follow without waiting for input.
    {"LetterInTheMiddle", {{"n=", "4\n"}, {"a[0]=", "7\n"}, {"a[1]=", "x\n"}},
     "a[2]=a[3]=7 0 0 0 \n0 0 0 7 \n", 0},
    {"InputEndsEarly", {{"n=", "3\n"}, {"a[0]=", "9\n"}, {"a[1]=", "", true}},
     "a[2]=9 0 0 \n0 0 9 \n", 0},
    {"InputEndsBeforeTheCount", {{"n=", "", true}}, "\n\n", 0},
    {"CountZero", {{"n=", "0\n"}}, "\n\n", 0},
};
// clang-format on

class LiveDialogueTest : public testing::TestWithParam<Script> {};

TEST_P(LiveDialogueTest, EachPromptArrivesBeforeItsAnswer)
{
    const Script &s = GetParam();
    Dialogue d;
    for (const Step &step : s.steps) {
        ASSERT_EQ(d.await(step.arrives), step.arrives);
        if (step.ends_input)
            d.close_input();
        else
            d.answer(step.answer);
    }
    EXPECT_EQ(d.rest(), s.last);
    EXPECT_EQ(d.wait(), s.status);
}

INSTANTIATE_TEST_SUITE_P(Program, LiveDialogueTest, testing::ValuesIn(kScripts),
                         RowName());

const std::string kReadError = "mergesort: read error\n";
const std::string kWriteError = "mergesort: write error\n";
const std::string kAboveTwentyIn =
    "25 25 24 23 22 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1";
const std::string kAboveTwentyOut =
    kTwentyPrompts +
    "25 24 23 22 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 \n"
    "6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 \n";

// One whole run: the input, what arrives on standard output and standard
// error as far as they are captured, and the status, with the streams as
// `streams` says. The fields keep the order a row reads in, with the ones
// most rows leave alone last.
struct WholeRun {
    const char *name;
    std::string in;
    std::string out;
    std::string err = {};
    int status = 0;
    Streams streams = {};
};

const char *describe(Input i)
{
    switch (i) {
    case Input::file:
        return "a file";
    case Input::closed:
        return "closed";
    case Input::directory:
        return "a directory";
    case Input::write_only:
        return "open for writing only";
    case Input::pending_pipe:
        return "a non-blocking pipe left open";
    }
    return "?";
}

const char *describe(Output o)
{
    switch (o) {
    case Output::captured:
        return "captured";
    case Output::dev_full:
        return "/dev/full";
    case Output::closed:
        return "closed";
    case Output::broken_pipe:
        return "a pipe with no reader";
    case Output::full_pipe:
        return "a full non-blocking pipe";
    }
    return "?";
}

// A failing row prints as its name, how it starts the program where that
// differs from a plain run, and the bytes it expects.
void PrintTo(const WholeRun &r, std::ostream *os)
{
    const Streams plain;
    *os << r.name << ":";
    if (r.streams.in != plain.in)
        *os << " stdin " << describe(r.streams.in) << ";";
    if (r.streams.out != plain.out)
        *os << " stdout " << describe(r.streams.out) << ";";
    if (r.streams.err != plain.err)
        *os << " stderr " << describe(r.streams.err) << ";";
    if (r.streams.file_limit != kNoLimit)
        *os << " files up to " << r.streams.file_limit << " bytes;";
    for (int sig : r.streams.ignored)
        *os << " " << strsignal(sig) << " (" << sig << ") ignored;";
    *os << " input " << testing::PrintToString(r.in) << ", stdout "
        << testing::PrintToString(r.out) << ", stderr "
        << testing::PrintToString(r.err) << ", status " << r.status;
}

// valgrind, when the runs go through it, reports on standard error and
// writes files of its own; an emulator passes the streams through as they
// are.
bool under_valgrind()
{
    const char *under = std::getenv("MERGESORT_RUN_UNDER");
    return under != nullptr &&
           std::string_view(under).find("valgrind") != std::string_view::npos;
}

// Why a run with these streams cannot go through valgrind, or null when it
// can.
const char *not_under_valgrind(const Streams &s)
{
    if (s.err == Output::closed)
        return "needs standard error for its own reports";
    if (s.file_limit != kNoLimit &&
        std::find(s.ignored.begin(), s.ignored.end(), SIGXFSZ) ==
            s.ignored.end())
        return "writes files of its own, and SIGXFSZ would end it first";
    return nullptr;
}

class WholeRunTest : public testing::TestWithParam<WholeRun> {};

TEST_P(WholeRunTest, WritesExactlyThat)
{
    const WholeRun &r = GetParam();
    if (under_valgrind())
        if (const char *why = not_under_valgrind(r.streams))
            GTEST_SKIP() << "valgrind " << why;
    const Outcome o = run_program(r.in, r.streams);
    EXPECT_EQ(o.out, r.out);
    EXPECT_EQ(o.err, r.err);
    EXPECT_EQ(o.status, r.status);
}

// clang-format off
// Whole inputs read from a file, every one a dialogue that ends well.
const WholeRun kSessions[] = {
    {"Typical", "3 5 1 4", "n=a[0]=a[1]=a[2]=5 1 4 \n1 4 5 \n"},
    {"OneAnswerPerLine", "3\n5\n1\n4\n", "n=a[0]=a[1]=a[2]=5 1 4 \n1 4 5 \n"},
    {"AnyWhiteSpaceSeparates", "\t3\r\n5\v1\f 4",
     "n=a[0]=a[1]=a[2]=5 1 4 \n1 4 5 \n"},
    {"EqualAndNegative", "4 3 -1 3 0",
     "n=a[0]=a[1]=a[2]=a[3]=3 -1 3 0 \n-1 0 3 3 \n"},
    {"SignsAndLeadingZeros", "2 +007 -0", "n=a[0]=a[1]=7 0 \n0 7 \n"},
    {"ExtremeValues", "3 2147483647 -2147483648 0",
     "n=a[0]=a[1]=a[2]=2147483647 -2147483648 0 \n"
     "-2147483648 0 2147483647 \n"},
    {"CountOne", "1 42", "n=a[0]=42 \n42 \n"},
    {"CountZero", "0 7", "n=\n\n"},
    {"CountNegative", "-3 7", "n=\n\n"},
    {"CountSmallestInt", "-2147483648 7", "n=\n\n"},
    {"CountBelowSmallestIntClampsToIt", "-99999999999 7", "n=\n\n"},
    {"CountTwentyDescending",
     "20 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1",
     kTwentyPrompts + "20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 \n"
                      "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 \n"},
    // Only the first 20 values are read: the 21st, 1, never appears.
    {"CountAboveTwentyReadsTwenty",
     "21 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1",
     kTwentyPrompts + "21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 \n"
                      "2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 \n",
     kAboveTwenty},
    {"CountLargestInt", "2147483647 5 -5",
     kTwentyPrompts + "5 -5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n"
                      "-5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 5 \n",
     kAboveTwenty},
    // The count clamps to the largest int and fails the stream, so the
    // values that follow are never read.
    {"CountOverflowClampsAndStopsReading", "99999999999 5 -5",
     kTwentyPrompts + "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n"
                      "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n",
     kAboveTwenty},
    {"CountNotANumber", "x 1 2", "n=\n\n"},
    {"EmptyInput", "", "n=\n\n"},
    // A letter stores 0 and fails the stream: the 9 is never read, yet
    // every remaining prompt is still written.
    {"LetterStopsReading", "4 7 2 x 9",
     "n=a[0]=a[1]=a[2]=a[3]=7 2 0 0 \n0 0 2 7 \n"},
    // The next read starts right after the last digit, at the letters.
    {"DigitsThenLetters", "2 12abc 5", "n=a[0]=a[1]=12 0 \n0 12 \n"},
    {"ValueOverflowClampsToLargest", "3 5 99999999999 1",
     "n=a[0]=a[1]=a[2]=5 2147483647 0 \n0 5 2147483647 \n"},
    {"ValueOverflowClampsToSmallest", "2 -99999999999 4",
     "n=a[0]=a[1]=-2147483648 0 \n-2147483648 0 \n"},
    {"InputEndsAfterCount", "2", "n=a[0]=a[1]=0 0 \n0 0 \n"},
    {"InputEndsMidList", "3 9\n", "n=a[0]=a[1]=a[2]=9 0 0 \n0 0 9 \n"},
};

// A read that fails takes the course of the end of input, and then fails
// the run.
const WholeRun kUnreadable[] = {
    {"Directory", "", "n=\n\n", kReadError, 1, {Input::directory}},
    {"StdinClosed", "", "n=\n\n", kReadError, 1, {Input::closed}},
    {"OpenForWritingOnly", "", "n=\n\n", kReadError, 1, {Input::write_only}},
    {"EmptyNonBlockingPipe", "", "n=\n\n", kReadError, 1,
     {Input::pending_pipe}},
    // The values read before the failure stay; every remaining prompt is
    // still written.
    {"FailsPartWay", "3 5 ", "n=a[0]=a[1]=a[2]=5 0 0 \n0 0 5 \n", kReadError, 1,
     {Input::pending_pipe}},
};

const WholeRun kUnwritable[] = {
    {"DiskFull", "3 5 1 4", "", kWriteError, 1,
     {Input::file, Output::dev_full}},
    {"DiskFullEmptyList", "0", "", kWriteError, 1,
     {Input::file, Output::dev_full}},
    {"StdoutClosed", "3 5 1 4", "", kWriteError, 1,
     {Input::file, Output::closed}},
    // The note is lost, so the run fails, though all of the output is there.
    {"NoteOnDiskFull", kAboveTwentyIn, kAboveTwentyOut, "", 1,
     {Input::file, Output::captured, Output::dev_full}},
    {"NoteToClosedStderr", kAboveTwentyIn, kAboveTwentyOut, "", 1,
     {Input::file, Output::captured, Output::closed}},
    // Each failure has its own line, the read error first.
    {"ReadAndWriteBothFail", "", "", kReadError + kWriteError, 1,
     {Input::directory, Output::dev_full}},
};

// Each message is written whole in one write, so where there is room for
// only part of it, as in a non-blocking pipe that is nearly full, none of
// it arrives: no line is ever cut short.
const WholeRun kWholeMessages[] = {
    // The 61-byte note finds 35 bytes of room.
    {"NoteToFullPipe", kAboveTwentyIn, kAboveTwentyOut, "", 1,
     {Input::file, Output::captured, Output::full_pipe}},
    // The read error fits in the room; the write error after it does not.
    {"FullPipeTakesWhatFits", "", "", kReadError, 1,
     {Input::directory, Output::dev_full, Output::full_pipe}},
};

// A write that cannot go through ends the program by its signal, as it
// does other programs a shell starts; a parent that ignores the signal
// has the write fail instead, and the program says so.
const WholeRun kSignals[] = {
    // Ended at the first prompt.
    {"ReaderGone", "3 5 1 4", "", "", 128 + SIGPIPE,
     {Input::file, Output::broken_pipe}},
    {"ReaderGoneSigpipeIgnored", "3 5 1 4", "", kWriteError, 1,
     {Input::file, Output::broken_pipe, Output::captured, kNoLimit, {SIGPIPE}}},
    // Ended at the write past the limit, after the part of a prompt that
    // fits.
    {"PastFileLimit", "3 5 1 4", "n=a[0]=a[1", "", 128 + SIGXFSZ,
     {Input::file, Output::captured, Output::captured, 10}},
    {"PastFileLimitSigxfszIgnored", "3 5 1 4", "n=a[0]=a[1", kWriteError, 1,
     {Input::file, Output::captured, Output::captured, 10, {SIGXFSZ}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Session, WholeRunTest, testing::ValuesIn(kSessions),
                         RowName());
INSTANTIATE_TEST_SUITE_P(Unreadable, WholeRunTest,
                         testing::ValuesIn(kUnreadable), RowName());
INSTANTIATE_TEST_SUITE_P(Unwritable, WholeRunTest,
                         testing::ValuesIn(kUnwritable), RowName());
INSTANTIATE_TEST_SUITE_P(WholeMessages, WholeRunTest,
                         testing::ValuesIn(kWholeMessages), RowName());
INSTANTIATE_TEST_SUITE_P(Signals, WholeRunTest, testing::ValuesIn(kSignals),
                         RowName());

// Output that fails part-way: standard output on a file that may grow only
// to `cut` bytes, at every cut short of the whole output, with SIGXFSZ
// ignored, as by a parent that ignores it, so that the write fails as it
// would on a full disk. Every line is flushed as it is printed, so even a
// failure in the last line is seen before the program decides its exit
// status. The cuts are dealt out to slices that CTest runs side by side,
// since each is a whole run, and a slow one under valgrind.
constexpr int kSlices = 8;

class OutputCutShortTest : public testing::TestWithParam<int> {};

TEST_P(OutputCutShortTest, IsReportedAnywhere)
{
    const std::string in = "20 4 -2 7 0 9 -9 1 3 8 -5 2 6 -1 5 -7 0 3 -3 8 1";
    Streams cut_at;
    cut_at.ignored = {SIGXFSZ};
    cut_at.file_limit = 1 << 20;
    const Outcome whole = run_program(in, cut_at);
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.err, "");
    const long size = static_cast<long>(whole.out.size());

    for (long cut = GetParam(); cut < size; cut += kSlices) {
        SCOPED_TRACE(testing::Message()
                     << "output cut at " << cut << " of " << size << " bytes");
        cut_at.file_limit = cut;
        const Outcome o = run_program(in, cut_at);
        EXPECT_EQ(o.out, whole.out.substr(0, static_cast<size_t>(cut)));
        EXPECT_EQ(o.err, kWriteError);
        EXPECT_EQ(o.status, 1);
        if (HasFailure())
            return;
    }
    // The whole output fits: the one cut that is not short.
    if (size % kSlices == GetParam()) {
        cut_at.file_limit = size;
        EXPECT_EQ(run_program(in, cut_at).status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Program, OutputCutShortTest,
                         testing::Range(0, kSlices), SliceName());

// The program starts as a shell would start it, whatever this test runner
// has: here a signal ignored, another blocked and a descriptor open without
// close-on-exec. It is looked at while it waits for its first answer.
TEST(Harness, StartsTheProgramAsAShellWould)
{
    if (std::getenv("MERGESORT_RUN_UNDER") != nullptr)
        GTEST_SKIP() << "the child is the program named in MERGESORT_RUN_UNDER";

    const int inherited = fcntl(2, F_DUPFD, 3);
    ASSERT_GE(inherited, 3);
    sigset_t usr1, old;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &old);
    const auto old_int = std::signal(SIGINT, SIG_IGN);

    Dialogue d;
    const std::string prompt = d.await("n=");
    std::set<std::string> fds;
    const std::string proc = "/proc/" + std::to_string(d.pid());
    if (DIR *dir = opendir((proc + "/fd").c_str())) {
        while (const dirent *e = readdir(dir))
            if (e->d_name[0] != '.')
                fds.insert(e->d_name);
        closedir(dir);
    }
    std::string ignored, blocked;
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigIgn:", 0) == 0)
            ignored = line.substr(line.find_first_not_of(" \t", 7));
        if (line.rfind("SigBlk:", 0) == 0)
            blocked = line.substr(line.find_first_not_of(" \t", 7));
    }

    close(inherited);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    std::signal(SIGINT, old_int);

    ASSERT_EQ(prompt, "n=");
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(ignored, "0000000000000000");
    EXPECT_EQ(blocked, "0000000000000000");
    d.close_input();
    EXPECT_EQ(d.rest(), "\n\n");
    EXPECT_EQ(d.wait(), 0);
}

} // namespace
