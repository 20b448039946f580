// libFuzzer target: arbitrary bytes as standard input to the program's own
// code, run in-process with its globals reset before every input. What the
// program writes to standard output and standard error must be, byte for
// byte, what the independent model of the dialogue predicts, and the exit
// status 0.

#include "model.h"
#include "program.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// A failed check aborts, so libFuzzer reports it and keeps the input.
void check(bool ok, const char *what, const std::string &got = "",
           const std::string &want = "")
{
    if (!ok) {
        std::fprintf(stderr, "dialogue check failed: %s\n", what);
        if (!got.empty() || !want.empty())
            std::fprintf(stderr, "got:\n%s\nwant:\n%s\n", got.c_str(),
                         want.c_str());
        std::abort();
    }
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
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::stringbuf in(input), out, err;
    std::streambuf *cin0 = std::cin.rdbuf(&in);
    std::streambuf *cout0 = std::cout.rdbuf(&out);
    std::streambuf *cerr0 = std::cerr.rdbuf(&err);
    std::cin.clear();
    std::cout.clear();
    reset_program();

    const int status = mergesort_main();

    std::cin.rdbuf(cin0);
    std::cout.rdbuf(cout0);
    std::cerr.rdbuf(cerr0);

    const Prediction want = predict(input);
    check(status == 0, "the exit status is 0");
    check(n <= NMAX, "the count is at most 20");
    check(out.str() == want.out, "standard output", out.str(), want.out);
    check(err.str() == want.err, "standard error", err.str(), want.err);
    return 0;
}
