// The whole program as a user meets it: a live dialogue in which each
// answer is written only once its prompt has arrived, whole inputs from a
// file or a pipe, input that cannot be read or output that cannot be
// written, and a terminal that hangs up. Each case checks the exact bytes
// and the exit status.

#include "process.h"
#include "table.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kAboveTwenty =
    "mergesort: the count is above 20; at most 20 values are read\n";
const std::string kReadError = "mergesort: read error\n";
const std::string kWriteError = "mergesort: write error\n";

// Twenty values in descending order and the two lines they print. An input
// with a count above twenty starts with them; the values after them are
// smaller than all twenty, so they would show in the sorted line if read.
const std::vector<int> kTwentyDown = {20, 19, 18, 17, 16, 15, 14, 13, 12, 11,
                                      10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
const std::string kTwentyDownLines =
    "20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 \n"
    "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 \n";
const std::string kTwentyPrompts =
    "n=a[0]=a[1]=a[2]=a[3]=a[4]=a[5]=a[6]=a[7]=a[8]=a[9]=a[10]=a[11]=a[12]="
    "a[13]=a[14]=a[15]=a[16]=a[17]=a[18]=a[19]=";
const std::string kTwentyDownOut = kTwentyPrompts + kTwentyDownLines;

// The values as a whole input reads them, after a count.
std::string after_count(int count, const std::vector<int> &values,
                        const std::string &more = "")
{
    std::string words = std::to_string(count);
    for (int v : values) {
        words += ' ';
        words += std::to_string(v);
    }
    return words + more;
}

const std::string kTwentyDownIn = after_count(20, kTwentyDown);
const std::string kAboveTwentyIn =
    after_count(25, kTwentyDown, " 0 -1 -2 -3 -4");

// One exchange of a live dialogue: the exact text that must arrive, then
// the answer written to it, or standard input closed instead.
struct Step {
    std::string arrives;
    std::string answer = {};
    bool ends_input = false;
};

struct Script {
    const char *name;
    std::vector<Step> steps;
    std::string last; // all that arrives after the last step, to the end
    int status;
};

// A failing row of any table here prints as its name and what it gives
// the program; its assertions print the bytes expected and those that came.
// No prompt is printed: the list of tests carries this text cut at 250
// characters, and a '[' left open there hides every later test from
// CMake 3.22's test discovery.
void PrintTo(const Script &s, std::ostream *os)
{
    *os << s.name << ": answers";
    for (const Step &step : s.steps)
        *os << " "
            << (step.ends_input ? "end of input"
                                : testing::PrintToString(step.answer));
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
         values_from(1, {kTwentyDown.begin() + 1, kTwentyDown.end()}),
     kTwentyDownLines, 0},
    // The stream fails at the letter: the remaining prompts and both lines
    // follow without waiting for input.
    {"LetterInTheMiddle", {{"n=", "4\n"}, {"a[0]=", "7\n"}, {"a[1]=", "x\n"}},
     "a[2]=a[3]=7 0 0 0 \n0 0 0 7 \n", 0},
    {"InputEndsEarly",
     {{"n=", "3\n"}, {"a[0]=", "9\n"}, {.arrives = "a[1]=", .ends_input = true}},
     "a[2]=9 0 0 \n0 0 9 \n", 0},
    {"InputEndsBeforeTheCount", {{.arrives = "n=", .ends_input = true}}, "\n\n",
     0},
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

// One whole run: the input, what arrives on standard output and standard
// error as far as they are read back, and the status, with the streams as
// `streams` says. A row names only the fields it changes.
struct WholeRun {
    const char *name;
    std::string in = {};
    std::string out = {};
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
    case Output::file:
        return "a file";
    case Output::pipe:
        return "a pipe";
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

// How the row starts the program where that differs from a plain run, and
// its input.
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
    if (r.streams.room != plain.room)
        *os << " " << r.streams.room << " bytes of room in the pipe;";
    if (r.streams.file_limit)
        *os << " files up to " << *r.streams.file_limit << " bytes;";
    for (int sig : r.streams.ignored)
        *os << " " << strsignal(sig) << " (" << sig << ") ignored;";
    *os << " input " << testing::PrintToString(r.in);
}

// valgrind, when the runs go through it, reports on standard error and
// writes files of its own; an emulator passes the streams through as they
// are.
bool under_valgrind()
{
    const std::vector<std::string> under = run_under();
    return !under.empty() && under[0].find("valgrind") != std::string::npos;
}

// Why a run with these streams cannot go through valgrind, or null when it
// can.
const char *not_under_valgrind(const Streams &s)
{
    if (s.err == Output::closed)
        return "needs standard error for its own reports";
    if (s.file_limit && std::find(s.ignored.begin(), s.ignored.end(),
                                  SIGXFSZ) == s.ignored.end())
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
    Outcome o;
    try {
        o = run_program(r.in, r.streams);
    } catch (const Unavailable &e) {
        GTEST_SKIP() << e.what();
    }
    EXPECT_EQ(o.out, r.out);
    EXPECT_EQ(o.err, r.err);
    EXPECT_EQ(o.status, r.status);
}

// clang-format off
// Whole inputs read from a file, every one a dialogue that ends well: a row
// of three gives the name, the input and the output.
const WholeRun kSessions[] = {
    {"Typical", "3 5 1 4", "n=a[0]=a[1]=a[2]=5 1 4 \n1 4 5 \n"},
    {"OneAnswerPerLine", "3\n5\n1\n4\n", "n=a[0]=a[1]=a[2]=5 1 4 \n1 4 5 \n"},
    {"AnyWhiteSpaceSeparates", "\t3\r\n5\v1\f 4",
     "n=a[0]=a[1]=a[2]=5 1 4 \n1 4 5 \n"},
    {"EqualAndNegative", "4 3 -1 3 0",
     "n=a[0]=a[1]=a[2]=a[3]=3 -1 3 0 \n-1 0 3 3 \n"},
    {"SignsAndLeadingZeros", "2 +007 -0", "n=a[0]=a[1]=7 0 \n0 7 \n"},
    // A sign straight after digits ends the value and starts the next.
    {"SignAfterDigitsStartsTheNextValue", "4 10-20 30+40",
     "n=a[0]=a[1]=a[2]=a[3]=10 -20 30 40 \n-20 10 30 40 \n"},
    {"ExtremeValues", "3 2147483647 -2147483648 0",
     "n=a[0]=a[1]=a[2]=2147483647 -2147483648 0 \n"
     "-2147483648 0 2147483647 \n"},
    {"CountOne", "1 42", "n=a[0]=42 \n42 \n"},
    {"CountZero", "0 7", "n=\n\n"},
    {"CountNegative", "-3 7", "n=\n\n"},
    {"CountSmallestInt", "-2147483648 7", "n=\n\n"},
    {"CountBelowSmallestIntClampsToIt", "-99999999999 7", "n=\n\n"},
    {"CountTwentyDescending", kTwentyDownIn, kTwentyDownOut},
    // Only the first 20 values are read: the ones after them never appear.
    {.name = "CountAboveTwentyReadsTwenty", .in = kAboveTwentyIn,
     .out = kTwentyDownOut, .err = kAboveTwenty},
    {.name = "CountLargestInt", .in = "2147483647 5 -5",
     .out = kTwentyPrompts + "5 -5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n"
                             "-5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 5 \n",
     .err = kAboveTwenty},
    // The count clamps to the largest int and fails the stream, so the
    // values that follow are never read.
    {.name = "CountOverflowClampsAndStopsReading", .in = "99999999999 5 -5",
     .out = kTwentyPrompts + "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n"
                             "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n",
     .err = kAboveTwenty},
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
    {.name = "Directory", .out = "n=\n\n", .err = kReadError, .status = 1,
     .streams = {.in = Input::directory}},
    {.name = "StdinClosed", .out = "n=\n\n", .err = kReadError, .status = 1,
     .streams = {.in = Input::closed}},
    {.name = "OpenForWritingOnly", .out = "n=\n\n", .err = kReadError,
     .status = 1, .streams = {.in = Input::write_only}},
    {.name = "EmptyNonBlockingPipe", .out = "n=\n\n", .err = kReadError,
     .status = 1, .streams = {.in = Input::pending_pipe}},
    // The values read before the failure stay; every remaining prompt is
    // still written.
    {.name = "FailsPartWay", .in = "3 5 ",
     .out = "n=a[0]=a[1]=a[2]=5 0 0 \n0 0 5 \n", .err = kReadError,
     .status = 1, .streams = {.in = Input::pending_pipe}},
};

const WholeRun kUnwritable[] = {
    {.name = "DiskFull", .in = "3 5 1 4", .err = kWriteError, .status = 1,
     .streams = {.out = Output::dev_full}},
    {.name = "DiskFullEmptyList", .in = "0", .err = kWriteError, .status = 1,
     .streams = {.out = Output::dev_full}},
    {.name = "StdoutClosed", .in = "3 5 1 4", .err = kWriteError, .status = 1,
     .streams = {.out = Output::closed}},
    // The note is lost, so the run fails, though all of the output is there.
    {.name = "NoteOnDiskFull", .in = kAboveTwentyIn, .out = kTwentyDownOut,
     .status = 1, .streams = {.err = Output::dev_full}},
    {.name = "NoteToClosedStderr", .in = kAboveTwentyIn, .out = kTwentyDownOut,
     .status = 1, .streams = {.err = Output::closed}},
    // Each failure has its own line, the read error first.
    {.name = "ReadAndWriteBothFail", .err = kReadError + kWriteError,
     .status = 1, .streams = {.in = Input::directory, .out = Output::dev_full}},
};

// Each message, and each printed line, is written in one write. A
// non-blocking pipe takes such a write whole or not at all, so there no
// line is ever cut short; a file that may grow by only part of it takes the
// part that fits.
const std::string kNoteHead = kAboveTwenty.substr(0, 24);

const WholeRun kWholeMessages[] = {
    // Room for all of the note but its last byte.
    {.name = "NoteToFullPipe", .in = kAboveTwentyIn, .out = kTwentyDownOut,
     .status = 1,
     .streams = {.err = Output::full_pipe, .room = kAboveTwenty.size() - 1}},
    // Room for the read error, none for the write error after it.
    {.name = "FullPipeTakesWhatFits", .err = kReadError, .status = 1,
     .streams = {.in = Input::directory,
                 .out = Output::dev_full,
                 .err = Output::full_pipe,
                 .room = kReadError.size()}},
    // Room for all of each error line but its last byte: none of it arrives.
    {.name = "ReadErrorToFullPipe", .out = "n=\n\n", .status = 1,
     .streams = {.in = Input::directory,
                 .err = Output::full_pipe,
                 .room = kReadError.size() - 1}},
    {.name = "WriteErrorToFullPipe", .in = "1 42", .status = 1,
     .streams = {.out = Output::dev_full,
                 .err = Output::full_pipe,
                 .room = kWriteError.size() - 1}},
    // Room for the prompts and 3 bytes more, short of the line "42 \n":
    // none of the line arrives.
    {.name = "LineToFullPipe", .in = "1 42", .out = "n=a[0]=",
     .err = kWriteError, .status = 1,
     .streams = {.out = Output::full_pipe, .room = 10}},
    {.name = "NoteCutAtFileLimit", .in = kAboveTwentyIn, .out = kTwentyDownOut,
     .err = kNoteHead, .status = 1,
     .streams = {.out = Output::pipe,
                 .err = Output::file,
                 .file_limit = kNoteHead.size(),
                 .ignored = {SIGXFSZ}}},
};

// A write that cannot go through ends the program by its signal, as it
// does other programs a shell starts; a parent that ignores the signal
// has the write fail instead, and the program says so.
const WholeRun kSignals[] = {
    // Ended at the first prompt.
    {.name = "ReaderGone", .in = "3 5 1 4", .status = 128 + SIGPIPE,
     .streams = {.out = Output::broken_pipe}},
    {.name = "ReaderGoneSigpipeIgnored", .in = "3 5 1 4", .err = kWriteError,
     .status = 1,
     .streams = {.out = Output::broken_pipe, .ignored = {SIGPIPE}}},
    // Ended at the note, after the first prompt.
    {.name = "StderrReaderGone", .in = kAboveTwentyIn, .out = "n=",
     .status = 128 + SIGPIPE, .streams = {.err = Output::broken_pipe}},
    // Ended at the write past the limit, after the part of a prompt that
    // fits.
    {.name = "PastFileLimit", .in = "3 5 1 4", .out = "n=a[0]=a[1",
     .status = 128 + SIGXFSZ, .streams = {.file_limit = 10}},
    {.name = "PastFileLimitSigxfszIgnored", .in = "3 5 1 4",
     .out = "n=a[0]=a[1", .err = kWriteError, .status = 1,
     .streams = {.file_limit = 10, .ignored = {SIGXFSZ}}},
    // Only standard error is a file: ended at the part of the note that
    // does not fit.
    {.name = "NotePastFileLimit", .in = kAboveTwentyIn, .out = "n=",
     .err = kNoteHead, .status = 128 + SIGXFSZ,
     .streams = {.out = Output::pipe,
                 .err = Output::file,
                 .file_limit = kNoteHead.size()}},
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
    cut_at.file_limit = std::size_t{1} << 20;
    const Outcome whole = run_program(in, cut_at);
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.err, "");
    const std::size_t size = whole.out.size();
    const auto slice = static_cast<std::size_t>(GetParam());

    for (std::size_t cut = slice; cut < size; cut += kSlices) {
        SCOPED_TRACE(testing::Message()
                     << "output cut at " << cut << " of " << size << " bytes");
        cut_at.file_limit = cut;
        const Outcome o = run_program(in, cut_at);
        EXPECT_EQ(o.out, whole.out.substr(0, cut));
        EXPECT_EQ(o.err, kWriteError);
        EXPECT_EQ(o.status, 1);
        if (HasFailure())
            return;
    }
    // The whole output fits: the one cut that is not short.
    if (size % kSlices == slice) {
        cut_at.file_limit = size;
        EXPECT_EQ(run_program(in, cut_at).status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Program, OutputCutShortTest,
                         testing::Range(0, kSlices), SliceName());

// The terminal hangs up, as when its window is closed, with SIGHUP ignored,
// as by a parent that ignores it; otherwise SIGHUP ends the program, as it
// ends any program at that terminal. A call the program is asleep in at
// the terminal then fails, and so does every write to the terminal after
// it, while a read from it after it meets the end of the input.
struct HangUp {
    const char *name;
    AtTerminal terminal = {};
    std::string out = {};
    std::string err = {};
    int status = 0;
    // Why the row cannot run under an emulator, when it cannot: any
    // MERGESORT_RUN_UNDER but valgrind, which keeps the kernel's ways.
    const char *not_under_emulator = nullptr;
};

void PrintTo(const HangUp &h, std::ostream *os)
{
    const AtTerminal &t = h.terminal;
    *os << h.name << ": stdin "
        << (t.input_from_pipe ? "a pipe" : "the terminal") << "; stdout "
        << (t.output_to_pipe ? "a pipe" : "the terminal") << "; types "
        << testing::PrintToString(t.typed) << " and hangs up while it waits "
        << (t.blocked == Blocked::reading ? "to read" : "to write");
    if (!t.after.empty())
        *os << "; then answers " << testing::PrintToString(t.after);
}

// The kernel wakes a waiting call a moment before the terminal is wholly
// hung up and SIGHUP sent, so the rows are only runs that do not hang on
// that moment: a read with the output elsewhere, a write held by Ctrl-S,
// which stays held until then, and a read from a pipe, which the hang-up
// does not wake. After a read woken with the output on the terminal, a
// write may still get through in that moment, and SIGHUP at its default
// may come only after the error lines or the exit.
// clang-format off
const HangUp kHangUps[] = {
    // Both lines still go out, as the output is elsewhere.
    {.name = "ReadWaitingOutputElsewhere",
     .terminal = {.output_to_pipe = true},
     .out = "n=\n\n", .err = kReadError, .status = 1},
    // Ctrl-S stops the output, so the next prompt's write waits.
    {.name = "WriteWaitingAtTheTerminal",
     .terminal = {.typed = "\x13" "2\n", .blocked = Blocked::writing},
     .out = "n=", .err = kWriteError, .status = 1},
    // The last answer comes from the pipe after the hang-up: every prompt
    // got through, and the first printed line is the first write to fail.
    // qemu-user hands the waiting read EINTR when the ignored SIGHUP
    // arrives, so there the read fails first. This is the one row that
    // fails with main.cpp's ferror(stdout) dropped, and only with libc++,
    // whose cout misses this failed write (main.cpp says how). With
    // libstdc++, cout and ferror(stdout) each see every failed write here,
    // so dropping either one passes every row: each is the other's backup.
    {.name = "PrintedLineAfterTheHangUp",
     .terminal = {.typed = "3 5 1\n", .awaited = "a[0]=a[1]=a[2]=",
                  .input_from_pipe = true, .after = "4\n"},
     .out = "n=a[0]=a[1]=a[2]=", .err = kWriteError, .status = 1,
     .not_under_emulator = "an emulator may interrupt the read from the "
                           "pipe with the ignored SIGHUP"},
};
// clang-format on

class HangUpTest : public testing::TestWithParam<HangUp> {};

TEST_P(HangUpTest, FailsTheWaitingCall)
{
    const HangUp &h = GetParam();
    if (const char *why = hang_up_unavailable())
        GTEST_SKIP() << why;
    if (h.not_under_emulator != nullptr && !run_under().empty() &&
        !under_valgrind())
        GTEST_SKIP() << "under MERGESORT_RUN_UNDER: " << h.not_under_emulator;
    AtTerminal t = h.terminal;
    t.ignored = {SIGHUP};
    Outcome o;
    try {
        o = hang_up(t);
    } catch (const Unavailable &e) {
        GTEST_SKIP() << e.what();
    }
    EXPECT_EQ(o.out, h.out);
    EXPECT_EQ(o.err, h.err);
    EXPECT_EQ(o.status, h.status);
}

INSTANTIATE_TEST_SUITE_P(Terminal, HangUpTest, testing::ValuesIn(kHangUps),
                         RowName());

// The descriptors a process holds, by number, from its folder in /proc;
// false when they cannot be read.
bool descriptors(const std::string &proc, std::set<int> &fds)
{
    DIR *dir = opendir((proc + "/fd").c_str());
    if (dir == nullptr)
        return false;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            fds.insert(std::atoi(e->d_name));
    closedir(dir);
    return true;
}

// The signals in a mask of /proc/PID/status, such as SigIgn's: hex digits,
// the last for signals 1 to 4.
std::set<int> signals_in(const std::string &mask)
{
    std::set<int> sigs;
    int sig = 1;
    for (auto digit = mask.rbegin(); digit != mask.rend(); ++digit, sig += 4) {
        const int bits = std::isxdigit(static_cast<unsigned char>(*digit))
                             ? std::stoi(std::string(1, *digit), nullptr, 16)
                             : 0;
        for (int b = 0; b < 4; b++)
            if ((bits & (1 << b)) != 0)
                sigs.insert(sig + b);
    }
    return sigs;
}

// The signals that a process's /proc/PID/status gives on the line for
// `field`: SigIgn, SigBlk.
std::set<int> signals_of(const std::string &proc, const std::string &field)
{
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return signals_in(line.substr(field.size() + 1));
    return {};
}

// Whether descriptor `fd` of process `pid` is the very open file that this
// process holds as `ours`, as a leaked descriptor is: kcmp tells, where the
// kernel lets it. A file a library preloaded into the program opened there
// itself is another open file, even of the same file. Where kcmp is not
// allowed, the same file on disk counts, which such a file would too.
bool is_ours(pid_t pid, const std::string &proc, int fd, int ours)
{
#ifdef SYS_kcmp
    const long same = syscall(SYS_kcmp, pid, getpid(), KCMP_FILE, fd, ours);
    if (same >= 0 || errno == EBADF)
        return same == 0;
#endif
    struct stat theirs = {};
    struct stat mine = {};
    const std::string path = proc + "/fd/" + std::to_string(fd);
    return stat(path.c_str(), &theirs) == 0 && fstat(ours, &mine) == 0 &&
           theirs.st_dev == mine.st_dev && theirs.st_ino == mine.st_ino;
}

// The program starts as a shell would start it, whatever this test runner
// has: here a signal ignored, another blocked and a descriptor open without
// close-on-exec. It is looked at while it waits for its first answer.
// Beyond 0 to 2 it may hold only descriptors that are not this process's,
// such as those of a library preloaded into it.
TEST(Harness, StartsTheProgramAsAShellWould)
{
    if (!run_under().empty())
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
    std::string unwatched;
    const std::string proc = d.proc(unwatched);
    std::set<int> fds, own;
    const bool seen = !proc.empty() && descriptors(proc, fds);
    const int seen_errno = errno;
    descriptors("/proc/self", own);
    std::vector<std::string> leaked;
    for (int fd : fds)
        for (int ours : own)
            if (fd > 2 && is_ours(d.pid(), proc, fd, ours)) {
                leaked.push_back(std::to_string(fd) + " is this process's " +
                                 std::to_string(ours));
                break;
            }
    const std::set<int> ignored = signals_of(proc, "SigIgn");
    const std::set<int> blocked = signals_of(proc, "SigBlk");
    // glibc's own two signals, 32 and 33, which GNU make and ninja leave
    // ignored for their commands: glibc's sigaction refuses them, so no
    // shell can reset them either, and the program gets them as the runner
    // left them.
    std::set<int> runner_left;
    for (int sig : signals_of("/proc/self", "SigIgn"))
        if (sig == 32 || sig == 33)
            runner_left.insert(sig);

    close(inherited);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    std::signal(SIGINT, old_int);

    ASSERT_EQ(prompt, "n=");
    if (!seen)
        GTEST_SKIP() << "the program's descriptors cannot be seen: "
                     << (proc.empty()
                             ? unwatched
                             : proc + "/fd: " + std::strerror(seen_errno));
    EXPECT_TRUE(fds.count(0) == 1 && fds.count(1) == 1 && fds.count(2) == 1)
        << "the program lacks one of descriptors 0 to 2";
    EXPECT_EQ(leaked, std::vector<std::string>{})
        << "descriptors of this process that reached the program";
    EXPECT_EQ(ignored, runner_left) << "the signals the program has ignored";
    EXPECT_EQ(blocked, std::set<int>{})
        << "the signals the program has blocked";
    d.close_input();
    EXPECT_EQ(d.rest(), "\n\n");
    EXPECT_EQ(d.wait(), 0);
}

} // namespace
