// The whole program as a user meets it: bytes on standard input, the exact
// bytes on standard output and standard error, and the exit status.

#include "process.h"
#include "table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kTwentyPrompts =
    "n=a[0]=a[1]=a[2]=a[3]=a[4]=a[5]=a[6]=a[7]=a[8]=a[9]=a[10]=a[11]=a[12]="
    "a[13]=a[14]=a[15]=a[16]=a[17]=a[18]=a[19]=";
const std::string kOnlyTwenty =
    "mergesort: only the first 20 values are read\n";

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
     kOnlyTwenty},
    {"CountLargestInt", "2147483647 5 -5",
     kTwentyPrompts + "5 -5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n"
                      "-5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 5 \n",
     kOnlyTwenty},
    // The count clamps to the largest int and fails the stream, so the
    // values that follow are never read.
    {"CountOverflowClampsAndStopsReading", "99999999999 5 -5",
     kTwentyPrompts + "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n"
                      "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n",
     kOnlyTwenty},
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

// Each answer is written only once its prompt has arrived, so a program that
// held its prompts back until it exits would never get past the first one.
TEST(LiveDialogue, EachPromptArrivesBeforeItsRead)
{
    Dialogue d;
    ASSERT_EQ(d.await("n="), "n=");
    d.answer("3\n");
    ASSERT_EQ(d.await("a[0]="), "a[0]=");
    d.answer("5\n");
    ASSERT_EQ(d.await("a[1]="), "a[1]=");
    d.answer("1\n");
    ASSERT_EQ(d.await("a[2]="), "a[2]=");
    d.answer("4\n");
    EXPECT_EQ(d.rest(), "5 1 4 \n1 4 5 \n");
    EXPECT_EQ(d.wait(), 0);
}

} // namespace
