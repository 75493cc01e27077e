// Reading the settings file: the parser on a 4 MB file against a 1 MB one of the same shape (a
// reader in linear time takes about 4 times as long), and a whole load of the port and speed
// choices from a file at the size limit and from one past it, beside the 50 ms a command may
// spend before it starts.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/PersistedChoices.h"
#include "settings/RegFileBackend.h"
#include "settings/RegFileFormat.h"

namespace ks {
namespace {

constexpr std::size_t Megabyte = 1000 * 1000;
constexpr double StartBudgetMs = 50.0;

enum Shape { ManyKeys, ManyValues };

// A file of at least `size` bytes of small keys, or of one key with many values, with the
// program's own key last, where a search finds it latest.
std::string SettingsText(Shape shape, std::size_t size) {
    std::string text = "Windows Registry Editor Version 5.00\n";
    char line[128];
    if (shape == ManyValues) text += "\n[HKEY_CURRENT_USER\\Software\\Vendor\\Tool]\n";
    for (unsigned i = 0; text.size() < size; ++i) {
        if (shape == ManyKeys) {
            std::snprintf(line, sizeof line, "\n[HKEY_CURRENT_USER\\Software\\Vendor\\T%u]\n", i);
        } else {
            std::snprintf(line, sizeof line, "\"Value%u\"=dword:%08x\n", i, i);
        }
        text += line;
    }
    return text +
           "\n[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n"
           "\"Com\"=dword:00000002\n\"Speed\"=dword:00000003\n";
}

// CPU time of this thread: the machine the benchmark runs on is shared, and time spent waiting
// for a core says nothing about the reader.
double CpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double ParseMilliseconds(const std::string& text) {
    const double start = CpuMilliseconds();
    const auto document = ParseRegFile(text);
    benchmark::DoNotOptimize(document);
    const double spent = CpuMilliseconds() - start;
    if (!document) std::fputs("the settings text did not parse\n", stderr);
    return spent;
}

void BM_ParseSettings(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const std::string small = SettingsText(shape, 1 * Megabyte);
    const std::string large = SettingsText(shape, 4 * Megabyte);
    // The best of the runs, the one least disturbed by others on the machine.
    double smallMs = 1e9;
    double largeMs = 1e9;
    for (auto _ : state) {
        const double s = ParseMilliseconds(small);
        const double l = ParseMilliseconds(large);
        smallMs = std::min(smallMs, s);
        largeMs = std::min(largeMs, l);
        state.SetIterationTime((s + l) / 1000.0);
    }
    state.counters["ms_1MB"] = smallMs;
    state.counters["ms_4MB"] = largeMs;
    state.counters["ratio_4MB_1MB"] = largeMs / smallMs;
}

// The whole load as a command does it, from a file on disk in a configuration folder of its own.
void BM_LoadChoices(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    char pattern[] = "/tmp/ks-bench-XXXXXX";
    const std::string home = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    std::filesystem::create_directories(home + "/Norvik");
    // Many keys, the program's key among the last, and a comment that makes up the exact size.
    std::string text = SettingsText(ManyKeys, size - 200);
    text += "; " + std::string(size - text.size() - 3, 'x') + "\n";
    std::ofstream(home + "/Norvik/Kadrix7342.reg", std::ios::binary) << text;
    const bool readable = size <= MaxRegFileBytes;

    double ms = 1e9;
    for (auto _ : state) {
        const double start = CpuMilliseconds();
        const PortAndSpeed choices = LoadPortAndSpeedChoices();
        const double spent = CpuMilliseconds() - start;
        if ((choices.portIndex == 2) != readable) state.SkipWithError("unexpected choices");
        ms = std::min(ms, spent);
        state.SetIterationTime(spent / 1000.0);
    }
    state.counters["ms"] = ms;
    state.counters["ratio_to_50ms"] = ms / StartBudgetMs;
    std::filesystem::remove_all(home);
}

BENCHMARK(BM_ParseSettings)
    ->ArgName("many_values")
    ->Arg(ManyKeys)
    ->Arg(ManyValues)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Arguments: the file's size, at the limit and two megabytes.
BENCHMARK(BM_LoadChoices)
    ->Arg(static_cast<std::int64_t>(MaxRegFileBytes))
    ->Arg(2 * Megabyte)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks

// Freed memory stays with the process between runs, so that the figures are the reader's work and
// not this machine's cost of handing fresh pages to a process, which grows with its size.
int main(int argc, char** argv) {
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
