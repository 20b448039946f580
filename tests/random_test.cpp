// Random dialogues against the built program, each checked byte for byte
// against an independent model. The seed is fixed unless MERGESORT_SEED
// sets it; MERGESORT_RUNS sets how many inputs are tried. Case i uses seed
// + i, so a failing case replays alone with its own seed and one run. The
// cases are dealt out to slices that CTest runs side by side.

#include "model.h"
#include "process.h"
#include "table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using Rng = std::mt19937_64;

// A whole unsigned decimal number, and nothing else: no sign, no spaces.
bool parse(std::string_view s, std::uint64_t &value)
{
    const char *end = s.data() + s.size();
    const auto [stop, error] = std::from_chars(s.data(), end, value);
    return !s.empty() && error == std::errc() && stop == end;
}

// The setting `name` as a number of at least `least`; `fallback` when it is
// unset or empty. Anything else fails the test, naming the setting, rather
// than running with a default the user did not ask for.
bool setting(const char *name, std::uint64_t fallback, std::uint64_t least,
             std::uint64_t &value)
{
    const char *s = std::getenv(name);
    value = fallback;
    if (s == nullptr || *s == '\0')
        return true;
    if (parse(s, value) && value >= least)
        return true;
    ADD_FAILURE() << name << " is \"" << s << "\", not a whole number from "
                  << least << " to " << UINT64_MAX;
    return false;
}

std::uint64_t below(Rng &rng, std::uint64_t n) { return rng() % n; }

template <std::size_t N>
const char *pick(Rng &rng, const char *const (&choices)[N])
{
    return choices[below(rng, N)];
}

// A number near one end of the int range, often just outside it.
std::string near_limit(Rng &rng)
{
    std::int64_t end = below(rng, 2) != 0 ? INT32_MAX : INT32_MIN;
    return std::to_string(end + static_cast<std::int64_t>(below(rng, 5)) - 2);
}

// Tokens that are not plain decimal integers, or are only partly.
// clang-format off
const char *const kOdd[] = {
    "x", "+", "-", "-x", "--1", "+-2", "12abc", "0x1f", "1e3", "3.5",
    "+0007", "-000", "\x7f", "\x80", "\xff", "\u0663", "\u00e9",
    "00000000000000000000042", "18446744073709551616",
    "99999999999999999999999", "-99999999999999999999999",
};
// clang-format on

std::string odd(Rng &rng)
{
    if (below(rng, 8) == 0)
        return std::string(1, '\0');
    return pick(rng, kOdd);
}

std::string random_count(Rng &rng)
{
    switch (below(rng, 10)) {
    case 0:
        return pick(rng,
                    {"-2147483648", "-2147483649", "-99999999999", "2147483647",
                     "2147483648", "99999999999", "99999999999999999999999"});
    case 1:
        return odd(rng);
    case 2:
        return std::to_string(static_cast<std::int64_t>(below(rng, 8)) - 5);
    default:
        return std::to_string(below(rng, 23)); // 0 to 22, mostly in range
    }
}

// Mostly well-formed, so that many lists are read whole and really sorted.
std::string random_value(Rng &rng)
{
    switch (below(rng, 40)) {
    case 0:
        return odd(rng);
    case 1:
        return near_limit(rng);
    default:
        if (below(rng, 3) == 0)
            return std::to_string(static_cast<std::int32_t>(rng()));
        return std::to_string(static_cast<std::int64_t>(below(rng, 21)) - 10);
    }
}

std::string random_space(Rng &rng)
{
    static const char spaces[] = " \t\n\v\f\r";
    std::string s;
    for (auto k = below(rng, 4); k > 0; k--)
        s += spaces[below(rng, sizeof spaces - 1)];
    // Now and then no separator at all, so neighbouring tokens run together.
    return s.empty() && below(rng, 3) != 0 ? " " : s;
}

std::string random_input(Rng &rng)
{
    std::string in = below(rng, 4) == 0 ? random_space(rng) : "";
    in += random_count(rng);
    for (auto k = below(rng, 26); k > 0; k--)
        in += random_space(rng) + random_value(rng);
    if (below(rng, 2) != 0)
        in += random_space(rng);
    if (below(rng, 4) == 0)
        in.resize(static_cast<std::size_t>(
            below(rng, in.size() + 1))); // cut off anywhere
    return in;
}

constexpr std::uint64_t kSlices = 8;

class RandomDialogueTest : public testing::TestWithParam<std::uint64_t> {};

TEST_P(RandomDialogueTest, MatchesModel)
{
    std::uint64_t seed, runs;
    if (!setting("MERGESORT_SEED", 20261220, 0, seed) ||
        !setting("MERGESORT_RUNS", 10000, 1, runs))
        return;

    // This slice's share of the cases, [first, last).
    const std::uint64_t k = GetParam();
    const std::uint64_t first =
        runs / kSlices * k + std::min(k, runs % kSlices);
    const std::uint64_t last = first + runs / kSlices + (k < runs % kSlices);
    for (std::uint64_t i = first; i < last; i++) {
        Rng rng(seed + i);
        const std::string in = random_input(rng);
        const Prediction want = predict(in);
        const Outcome got = run_program(in);
        SCOPED_TRACE("input " + testing::PrintToString(in) +
                     "\nreplay: MERGESORT_SEED=" + std::to_string(seed + i) +
                     " MERGESORT_RUNS=1");
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.err, want.err);
        EXPECT_EQ(got.status, 0);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Random, RandomDialogueTest,
                         testing::Range<std::uint64_t>(0, kSlices),
                         SliceName());

} // namespace
