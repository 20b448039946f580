// MergeSort against std::stable_sort and std::sort on the same inputs:
// ranges of 2, 8 and 20 values, random, ascending, descending and all
// equal. Prints Google Benchmark's figures, then a table of the medians
// side by side with their ratios.

#include "program.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Values = std::array<int, NMAX>;

const int kSizes[] = {2, 8, 20};
const char *const kPatterns[] = {"random", "ascending", "descending", "equal"};

// Each sort is called through a pointer, so all three pay the same call.
struct Sort {
    const char *name;
    void (*run)(int *v, int size);
};

const Sort kSorts[] = {
    {"MergeSort", [](int *v, int size) { MergeSort(v, 0, size - 1); }},
    {"stable_sort", [](int *v, int size) { std::stable_sort(v, v + size); }},
    {"sort", [](int *v, int size) { std::sort(v, v + size); }},
};

// Many different inputs per pattern, cycled through, so the branch
// predictor cannot learn one of them.
constexpr std::size_t kPool = 256;

std::vector<Values> pool(const std::string &pattern, int size)
{
    std::mt19937 rng(12345);
    std::vector<Values> p(kPool);
    for (Values &v : p) {
        v.fill(0);
        for (int i = 0; i < size; i++) {
            auto &x = v[static_cast<std::size_t>(i)];
            if (pattern == "random")
                x = static_cast<int>(rng());
            else if (pattern == "ascending")
                x = i;
            else if (pattern == "descending")
                x = size - i;
            else
                x = 7;
        }
    }
    return p;
}

// Every iteration copies one input and sorts it; the copy costs the three
// sorts alike.
void bench(benchmark::State &state, const std::vector<Values> &inputs, int size,
           const Sort &sort)
{
    std::size_t i = 0;
    Values v;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        v = inputs[i++ % kPool];
        sort.run(v.data(), size);
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
}

// Shows the console output the command line asks for (--benchmark_color,
// --benchmark_format) and keeps each benchmark's median.
class Collector : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context &context) override
    {
        return display_->ReportContext(context);
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        display_->ReportRuns(runs);
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate &&
                r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    }

    void Finalize() override { display_->Finalize(); }

    std::map<std::string, double> medians;

  private:
    // Owned by the library, and made from the flags Initialize has read.
    benchmark::BenchmarkReporter *display_ =
        benchmark::CreateDefaultDisplayReporter();
};

std::string name(const char *sort, const char *pattern, int size)
{
    return std::string(sort) + "/" + pattern + "/" + std::to_string(size);
}

} // namespace

int main(int argc, char **argv)
{
    for (int size : kSizes)
        for (const char *pattern : kPatterns) {
            // The three sorts of one row get copies of the same inputs. A
            // twentieth of a second is some hundred thousand sorts a
            // repetition, enough for steady medians in a run of seconds.
            const std::vector<Values> p = pool(pattern, size);
            for (const Sort &sort : kSorts)
                benchmark::RegisterBenchmark(
                    name(sort.name, pattern, size).c_str(), bench, p, size,
                    sort)
                    ->MinTime(0.05)
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true);
        }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\nmedian ns per sort, copy of the input included\n");
    std::printf("%-4s %-10s %10s %12s %8s %17s %10s\n", "size", "pattern",
                "MergeSort", "stable_sort", "sort", "MergeSort/stable",
                "MergeSort/sort");
    for (int size : kSizes)
        for (const char *pattern : kPatterns) {
            auto at = [&](const char *sort) {
                auto it = collector.medians.find(name(sort, pattern, size));
                return it == collector.medians.end() ? 0.0 : it->second;
            };
            double m = at("MergeSort"), st = at("stable_sort"), so = at("sort");
            if (m == 0 || st == 0 || so == 0)
                continue; // filtered out on the command line
            std::printf("%-4d %-10s %10.1f %12.1f %8.1f %17.2f %10.2f\n", size,
                        pattern, m, st, so, m / st, m / so);
        }
    return 0;
}
