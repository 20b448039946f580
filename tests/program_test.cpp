// The whole program as a user meets it: a live dialogue in which each
// answer is written only once its prompt has arrived, whole inputs from a
// file or a pipe, and output that cannot be written. Each case checks the
// exact bytes and the exit status.

#include "process.h"
#include "table.h"

#include <gtest/gtest.h>

#include <string>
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
    bool hang_up = false;
};

struct Script {
    const char *name;
    std::vector<Step> steps;
    std::string last; // all that arrives after the last step, to the end
    int status;
};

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

// Standard input stays open to the end unless a step hangs up, so a program
// that asked for one answer more would wait, and fail at the deadline.
const Script kScripts[] = {
    {"Typical",
     {{"n=", "3\n"}, {"a[0]=", "5\n"}, {"a[1]=", "1\n"}, {"a[2]=", "4\n"}},
     "5 1 4 \n1 4 5 \n",
     0},
    {"SeveralAnswersOnOneLine",
     {{"n=", "3 5\n"}, {"a[0]=a[1]=", "1 4\n"}},
     "a[2]=5 1 4 \n1 4 5 \n",
     0},
    // After the 20th answer both lines come without any more input.
    {"TwentyValues",
     std::vector<Step>{{"n=", "20\n"}} + values_from(0, kTwentyDown),
     kTwentyDownLines, 0},
    // The note comes as soon as the count is read, before the first prompt;
    // the values past the 20th are never asked for.
    {"AboveTwentyAsksForTwenty",
     std::vector<Step>{{"n=", "25\n"}, {kAboveTwenty + "a[0]=", "20\n"}} +
         values_from(1, {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5,
                         4, 3, 2, 1}),
     kTwentyDownLines, 0},
    // The stream fails at the letter: the remaining prompts and both lines
    // follow without waiting for input.
    {"LetterInTheMiddle",
     {{"n=", "4\n"}, {"a[0]=", "7\n"}, {"a[1]=", "x\n"}},
     "a[2]=a[3]=7 0 0 0 \n0 0 0 7 \n",
     0},
    {"InputEndsEarly",
     {{"n=", "3\n"}, {"a[0]=", "9\n"}, {"a[1]=", "", true}},
     "a[2]=9 0 0 \n0 0 9 \n",
     0},
    {"InputEndsBeforeTheCount", {{"n=", "", true}}, "\n\n", 0},
    {"CountZero", {{"n=", "0\n"}}, "\n\n", 0},
};

class LiveDialogueTest : public testing::TestWithParam<Script> {};

TEST_P(LiveDialogueTest, EachPromptArrivesBeforeItsAnswer)
{
    const Script &s = GetParam();
    Dialogue d;
    for (const Step &step : s.steps) {
        ASSERT_EQ(d.await(step.arrives), step.arrives);
        if (step.hang_up)
            d.hang_up();
        else
            d.answer(step.answer);
    }
    EXPECT_EQ(d.rest(), s.last);
    EXPECT_EQ(d.wait(), s.status);
}

INSTANTIATE_TEST_SUITE_P(Program, LiveDialogueTest, testing::ValuesIn(kScripts),
                         RowName());

struct Session {
    const char *name;
    std::string in;
    std::string out;
    std::string err;
};

const Session kSessions[] = {
    {"Typical", "3 5 1 4", "n=a[0]=a[1]=a[2]=5 1 4 \n1 4 5 \n", ""},
    {"OneAnswerPerLine", "3\n5\n1\n4\n", "n=a[0]=a[1]=a[2]=5 1 4 \n1 4 5 \n",
     ""},
    {"AnyWhiteSpaceSeparates", "\t3\r\n5\v1\f 4",
     "n=a[0]=a[1]=a[2]=5 1 4 \n1 4 5 \n", ""},
    {"EqualAndNegative", "4 3 -1 3 0",
     "n=a[0]=a[1]=a[2]=a[3]=3 -1 3 0 \n-1 0 3 3 \n", ""},
    {"SignsAndLeadingZeros", "2 +007 -0", "n=a[0]=a[1]=7 0 \n0 7 \n", ""},
    {"ExtremeValues", "3 2147483647 -2147483648 0",
     "n=a[0]=a[1]=a[2]=2147483647 -2147483648 0 \n"
     "-2147483648 0 2147483647 \n",
     ""},
    {"CountOne", "1 42", "n=a[0]=42 \n42 \n", ""},
    {"CountZero", "0 7", "n=\n\n", ""},
    {"CountNegative", "-3 7", "n=\n\n", ""},
    {"CountSmallestInt", "-2147483648 7", "n=\n\n", ""},
    {"CountBelowSmallestIntClampsToIt", "-99999999999 7", "n=\n\n", ""},
    {"CountTwentyDescending",
     "20 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1",
     kTwentyPrompts + "20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 \n"
                      "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 \n",
     ""},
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
    {"CountNotANumber", "x 1 2", "n=\n\n", ""},
    {"EmptyInput", "", "n=\n\n", ""},
    // A letter stores 0 and fails the stream: the 9 is never read, yet
    // every remaining prompt is still written.
    {"LetterStopsReading", "4 7 2 x 9",
     "n=a[0]=a[1]=a[2]=a[3]=7 2 0 0 \n0 0 2 7 \n", ""},
    // The next read starts right after the last digit, at the letters.
    {"DigitsThenLetters", "2 12abc 5", "n=a[0]=a[1]=12 0 \n0 12 \n", ""},
    {"ValueOverflowClampsToLargest", "3 5 99999999999 1",
     "n=a[0]=a[1]=a[2]=5 2147483647 0 \n0 5 2147483647 \n", ""},
    {"ValueOverflowClampsToSmallest", "2 -99999999999 4",
     "n=a[0]=a[1]=-2147483648 0 \n-2147483648 0 \n", ""},
    {"InputEndsAfterCount", "2", "n=a[0]=a[1]=0 0 \n0 0 \n", ""},
    {"InputEndsMidList", "3 9\n", "n=a[0]=a[1]=a[2]=9 0 0 \n0 0 9 \n", ""},
};

class SessionTest : public testing::TestWithParam<Session> {};

TEST_P(SessionTest, PrintsExactlyAndExitsZero)
{
    const Session &s = GetParam();
    Outcome o = run_program(s.in);
    EXPECT_EQ(o.out, s.out);
    EXPECT_EQ(o.err, s.err);
    EXPECT_EQ(o.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Program, SessionTest, testing::ValuesIn(kSessions),
                         RowName());

// Output that fails part-way: standard output on a file that may grow only
// to `cut` bytes, at every cut short of the whole output. Every line is
// flushed as it is printed, so even a failure in the last line is seen
// before the program decides its exit status.
TEST(Program, OutputCutShortAnywhereIsReported)
{
    const std::string in = "20 4 -2 7 0 9 -9 1 3 8 -5 2 6 -1 5 -7 0 3 -3 8 1";
    const Outcome whole = run_program_with_file_limit(in, 1 << 20);
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.err, "");
    const long size = static_cast<long>(whole.out.size());

    for (long cut = 0; cut < size; cut++) {
        SCOPED_TRACE(testing::Message()
                     << "output cut at " << cut << " of " << size << " bytes");
        const Outcome o = run_program_with_file_limit(in, cut);
        EXPECT_EQ(o.out, whole.out.substr(0, static_cast<size_t>(cut)));
        EXPECT_EQ(o.err, "mergesort: write error\n");
        EXPECT_EQ(o.status, 1);
        if (HasFailure())
            return;
    }
    EXPECT_EQ(run_program_with_file_limit(in, size).status, 0);
}

struct WriteFailure {
    const char *name;
    std::string in;
    Stdout where;
};

const WriteFailure kWriteFailures[] = {
    {"DiskFull", "3 5 1 4", Stdout::dev_full},
    {"DiskFullEmptyList", "0", Stdout::dev_full},
    {"StdoutClosed", "3 5 1 4", Stdout::closed},
};

class WriteFailureTest : public testing::TestWithParam<WriteFailure> {};

TEST_P(WriteFailureTest, ReportsAndExitsOne)
{
    const WriteFailure &w = GetParam();
    Outcome o = run_program(w.in, w.where);
    EXPECT_EQ(o.err, "mergesort: write error\n");
    EXPECT_EQ(o.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Program, WriteFailureTest,
                         testing::ValuesIn(kWriteFailures), RowName());

} // namespace
