// The benchmark program: the fixed benchmarks register themselves; the song benchmarks are
// registered here, one per song found.
#include <benchmark/benchmark.h>

#include "BenchSongs.hpp"

int main(int argc, char** argv) {
    quorv::bench::registerSongBenchmarks();
    quorv::bench::registerLoopBenchmarks();
    quorv::bench::registerVgmBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
