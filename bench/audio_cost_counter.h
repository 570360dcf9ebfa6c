#pragma once
// The figure every whole-signal benchmark reports: milliseconds of CPU time
// of the benchmark thread per second of audio processed, counter
// "cpu_ms_per_s". 1,000 is exactly real time on one core; 100 leaves nine
// tenths of a core for the rest of the session.
//
//     orvalis::bench::CpuMsPerAudioSecond meter(state, samplesPerIteration / rate);
//     for (auto _ : state) { ...one iteration... }
//
// The counter is set when the meter goes out of scope. Setup done before the
// meter is created is not counted.

#include <benchmark/benchmark.h>

#include <ctime>

namespace orvalis::bench {

class CpuMsPerAudioSecond {
public:
    CpuMsPerAudioSecond(benchmark::State& state, double audioSecondsPerIteration)
        : state_(state), audioSecondsPerIteration_(audioSecondsPerIteration), startMs_(threadCpuMs()) {}
    ~CpuMsPerAudioSecond() {
        const double audioSeconds = static_cast<double>(state_.iterations()) * audioSecondsPerIteration_;
        if (audioSeconds > 0.0) state_.counters["cpu_ms_per_s"] = (threadCpuMs() - startMs_) / audioSeconds;
    }
    CpuMsPerAudioSecond(const CpuMsPerAudioSecond&) = delete;
    CpuMsPerAudioSecond& operator=(const CpuMsPerAudioSecond&) = delete;

private:
    static double threadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
    }

    benchmark::State& state_;
    double audioSecondsPerIteration_;
    double startMs_;
};

}  // namespace orvalis::bench
