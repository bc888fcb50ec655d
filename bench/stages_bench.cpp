// The text road on the 1 MB synthetic capture (bench/data/terminal-1M.txt,
// made by gen_terminal.py or bench_text.py), or on the file STAGES_CAPTURE
// names: the whole transform, then each stage's time and share, timed inside
// the transform itself so that the stages are exactly the ones it runs.
#include "LumenoCore/text/TextTransformer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>
#include <utility>
#include <vector>

using namespace lumeno;

namespace {

const std::string& capture()
{
    static const std::string text = [] {
        const char* chosen = std::getenv("STAGES_CAPTURE");
        std::ifstream in(chosen ? std::string(chosen) : std::string(LUMENO_BENCH_DATA) + "/terminal-1M.txt",
                         std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return text;
}

// Time spent in each stage over all the runs of the Stages benchmark, in
// the order the stages ran.
std::vector<std::pair<std::string, double>> stageSeconds;
std::size_t stageRuns = 0;

void Transform(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TextTransformer::transform(capture()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * capture().size()));
}

void Stages(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    stageSeconds.clear();
    stageRuns = 0;
    for (auto _ : state) {
        ++stageRuns;
        std::size_t k = 0;
        Clock::time_point last = Clock::now();
        benchmark::DoNotOptimize(TextTransformer::transform(capture(), [&](std::string_view stage) {
            const Clock::time_point now = Clock::now();
            if (k == stageSeconds.size())
                stageSeconds.emplace_back(std::string(stage), 0.0);
            stageSeconds[k++].second += std::chrono::duration<double>(now - last).count();
            last = Clock::now();
        }));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * capture().size()));
}

void printShares()
{
    double total = 0;
    for (const auto& [name, seconds] : stageSeconds)
        total += seconds;
    if (total <= 0 || stageRuns == 0)
        return;
    std::printf("\n%-24s %8s %7s\n", "stage", "ms/run", "share");
    for (const auto& [name, seconds] : stageSeconds)
        std::printf("%-24s %8.2f %6.1f%%\n", name.c_str(), seconds * 1e3 / double(stageRuns), 100 * seconds / total);
}

} // namespace

BENCHMARK(Transform)->Unit(benchmark::kMillisecond);
BENCHMARK(Stages)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // As `lumeno text` does: the text-sized buffers stay on the heap between
    // runs, so that the figures are the stages' work, not page faults.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printShares();
    benchmark::Shutdown();
    return 0;
}
