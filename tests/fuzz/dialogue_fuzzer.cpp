// libFuzzer target: arbitrary bytes as standard input to the program's own
// code, run in-process with its globals reset before every input. Checks
// what holds whatever the input: the prompts n= and a[0]= up to a[n-1]=,
// then two lines of the same n values (none for a count of 0 or less, at
// most 20), each followed by one space, the second line in ascending order,
// and exit status 0.

#include "program.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A failed check aborts, so libFuzzer reports it and keeps the input.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "dialogue check failed: %s\n", what);
        std::abort();
    }
}

bool take(const std::string &s, std::size_t &pos, const std::string &text)
{
    if (s.compare(pos, text.size(), text) != 0)
        return false;
    pos += text.size();
    return true;
}

// Reads one printed line of `count` values, each in its canonical decimal
// form and followed by one space, then the newline.
std::vector<int> printed_line(const std::string &s, std::size_t &pos, int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; i++) {
        std::size_t end = s.find(' ', pos);
        check(end != std::string::npos, "a value is followed by a space");
        std::string token = s.substr(pos, end - pos);
        char *stop = nullptr;
        long v = std::strtol(token.c_str(), &stop, 10);
        check(!token.empty() && *stop == '\0' && v >= INT32_MIN &&
                  v <= INT32_MAX && std::to_string(v) == token,
              "each value is a plain decimal int");
        values.push_back(static_cast<int>(v));
        pos = end + 1;
    }
    check(take(s, pos, "\n"), "each line ends right after its last space");
    return values;
}

void reset_program()
{
    n = 0;
    std::fill(std::begin(a), std::end(a), 0);
    std::fill(std::begin(tmp), std::end(tmp), 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size)
{
    std::stringbuf in(std::string(reinterpret_cast<const char *>(data), size));
    std::stringbuf out, err;
    std::streambuf *cin0 = std::cin.rdbuf(&in);
    std::streambuf *cout0 = std::cout.rdbuf(&out);
    std::streambuf *cerr0 = std::cerr.rdbuf(&err);
    std::cin.clear();
    std::cout.clear();
    reset_program();

    int status = mergesort_main();

    std::cin.rdbuf(cin0);
    std::cout.rdbuf(cout0);
    std::cerr.rdbuf(cerr0);

    check(status == 0, "the exit status is 0");
    check(n <= NMAX, "the count is at most 20");
    const int count = std::max(n, 0); // a count of 0 or less is no values
    const std::string s = out.str();
    std::size_t pos = 0;
    check(take(s, pos, "n="), "the dialogue starts with n=");
    for (int i = 0; i < count; i++)
        check(take(s, pos, "a[" + std::to_string(i) + "]="),
              "one prompt per value, counting from 0");

    std::vector<int> entered = printed_line(s, pos, count);
    std::vector<int> sorted = printed_line(s, pos, count);
    check(pos == s.size(), "nothing follows the second line");
    std::sort(entered.begin(), entered.end());
    check(sorted == entered, "the second line is the first one sorted");
    check(std::equal(sorted.begin(), sorted.end(), a),
          "a holds the sorted list");

    const std::string e = err.str();
    check(e.empty() || (e == "mergesort: only the first 20 values are read\n" &&
                        n == NMAX),
          "standard error is empty or says that only 20 values are read");
    return 0;
}
