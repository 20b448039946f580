#include "model.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int kCapacity = 20;

// Reads decimal integers the way the documented dialogue does: skip white
// space, take an optional sign and the digits, clamp to the int range.
// A read that finds no digits stores 0; it, or a clamped number, fails the
// scanner, and every read after a failure stores nothing.
class Scanner {
  public:
    explicit Scanner(const std::string &s) : s_(s) {}

    // Reads into `v`; leaves it alone once the scanner has failed or when
    // only white space is left.
    void read(int &v)
    {
        if (failed_)
            return;
        while (pos_ < s_.size() && is_space(s_[pos_]))
            pos_++;
        if (pos_ == s_.size()) {
            failed_ = true;
            return;
        }
        bool negative = false;
        if (s_[pos_] == '+' || s_[pos_] == '-')
            negative = s_[pos_++] == '-';

        const std::int64_t limit = negative ? 2147483648 : 2147483647;
        std::int64_t magnitude = 0;
        bool digits = false, overflow = false;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            digits = true;
            magnitude = magnitude * 10 + (s_[pos_++] - '0');
            if (magnitude > limit) {
                overflow = true;
                magnitude = limit; // keeps the product small on the next digit
            }
        }
        if (!digits) {
            v = 0;
            failed_ = true;
            return;
        }
        failed_ = overflow;
        v = static_cast<int>(negative ? -magnitude : magnitude);
    }

  private:
    static bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
               c == '\r';
    }

    const std::string &s_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

std::string line(const std::vector<int> &v)
{
    std::string s;
    for (int x : v)
        s += std::to_string(x) + ' ';
    return s + '\n';
}

} // namespace

Prediction predict(const std::string &input)
{
    Prediction p;
    Scanner in(input);

    int count = 0;
    p.out = "n=";
    in.read(count);
    if (count > kCapacity) {
        p.err =
            "mergesort: the count is above 20; at most 20 values are read\n";
        count = kCapacity;
    }

    std::vector<int> values(static_cast<std::size_t>(std::max(count, 0)), 0);
    for (std::size_t i = 0; i < values.size(); i++) {
        p.out += "a[" + std::to_string(i) + "]=";
        in.read(values[i]);
    }

    p.out += line(values);
    std::sort(values.begin(), values.end());
    p.out += line(values);
    return p;
}
