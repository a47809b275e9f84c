// The benchmark driver: the project's --help and --version, Google Benchmark's
// own options (--benchmark_filter=..., --benchmark_format=..., ...), and any
// other argument refused with the usage.
#include <benchmark/benchmark.h>

#include "platform/program_options.h"

namespace
{
const char* const kUsage =
        "usage: qelbrin_benchmarks [--benchmark_OPTION=VALUE]...\n"
        "       qelbrin_benchmarks --help | --version\n"
        "options: those of Google Benchmark, e.g. --benchmark_filter=REGEX, --benchmark_repetitions=N,\n"
        "         --benchmark_format=console|json|csv, --benchmark_out=FILE, --benchmark_list_tests=true\n";
} // namespace

int main(int p_nArgc, char** p_aArgv)
{
    const int nAnswer = HandleHelpAndVersion(p_nArgc, p_aArgv, "qelbrin_benchmarks", kUsage);
    if (nAnswer >= 0)
        return nAnswer;
    benchmark::Initialize(&p_nArgc, p_aArgv);
    // What the library did not take is not an option of this program.
    if (p_nArgc > 1)
        return RefuseArgument("qelbrin_benchmarks", p_aArgv[1], kUsage);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
