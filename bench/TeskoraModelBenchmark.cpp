// Model builds with parameter tuning: the tuner refits the model once per
// trial (up to BUDGET x the number of tuned values, 10000 at most), so a
// build costs a few hundred fits. Kriging tunes its ridge and covariance
// pair, RBF its kernel coefficient; p points of n = 5 inputs, one smooth
// output.
//
// The tuner's memory at its height against BUDGET: on 20 points, so that
// the trials are cheap, the most the build held above what it started
// with (counter peak_KiB). Its start design holds at most 1000 rows and it
// tries at most 10000 values, so the figure levels off once BUDGET times
// the tuned values reaches 10000, up to the largest budget the record takes
// (INT_MAX for KS's one tuned value, INT_MAX / 3 for kriging's three).

#include <benchmark/benchmark.h>

#include "support/AllocationCounter.hpp"
#include "support/PseudoRandom.hpp"
#include "teskora/Surrogate.hpp"
#include "teskora/SurrogateFactory.hpp"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

using QarnoBench::uniform;
using TESKORA::Matrix;

namespace
{

TESKORA::TrainingSet smoothSet(int p)
{
    Matrix X("X", p, 5), Z("Z", p, 1);
    for (int i = 0; i < p; ++i)
    {
        double f = 0.0;
        for (int j = 0; j < 5; ++j)
        {
            const double x = uniform(9000 + i, j) * 4.0 - 2.0;
            X.set(i, j, x);
            f += std::sin(x * (j + 1)) + 0.1 * x * x;
        }
        Z.set(i, 0, f);
    }
    return TESKORA::TrainingSet(X, Z);
}

void buildTuned(benchmark::State& state, const std::string& definition)
{
    const int p = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        TESKORA::TrainingSet ts = smoothSet(p);
        std::srand(1);
        std::unique_ptr<TESKORA::Surrogate, void (*)(TESKORA::Surrogate*)> model(
            TESKORA::Surrogate_Factory(ts, definition), TESKORA::surrogate_delete);
        benchmark::DoNotOptimize(model->build());
    }
}

void BM_KrigingBuildTuned(benchmark::State& state)
{
    buildTuned(state, "TYPE KRIGING");
}
void BM_RbfBuildTuned(benchmark::State& state)
{
    buildTuned(state, "TYPE RBF KERNEL_TYPE D1");
}

void tunerPeak(benchmark::State& state, const std::string& type)
{
    const std::string definition = type + " BUDGET " + std::to_string(state.range(0));
    double peak = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        TESKORA::TrainingSet ts = smoothSet(20);
        ts.build();
        std::srand(1);
        std::unique_ptr<TESKORA::Surrogate, void (*)(TESKORA::Surrogate*)> model(
            TESKORA::Surrogate_Factory(ts, definition), TESKORA::surrogate_delete);
        const std::uint64_t before = QarnoBench::liveBytes();
        QarnoBench::resetPeakLiveBytes();
        state.ResumeTiming();
        benchmark::DoNotOptimize(model->build());
        peak = static_cast<double>(QarnoBench::peakLiveBytes() - before);
    }
    state.counters["peak_KiB"] = peak / 1024.0;
}

void BM_TunerPeakMemoryKS(benchmark::State& state)
{
    tunerPeak(state, "TYPE KS");
}
void BM_TunerPeakMemoryKriging(benchmark::State& state)
{
    tunerPeak(state, "TYPE KRIGING");
}

} // namespace

BENCHMARK(BM_TunerPeakMemoryKS)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(1000000)
    ->Arg(INT_MAX)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TunerPeakMemoryKriging)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(1000000)
    ->Arg(INT_MAX / 3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KrigingBuildTuned)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RbfBuildTuned)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
