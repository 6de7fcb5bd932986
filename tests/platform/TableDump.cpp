// quorv-table-dump: prints every entry of every table the engines build in floating point, one
// "name[index] value" line each, for comparing builds: the Windows and Linux builds must print
// the same text. The engines' own tests check the values; this program only shows them.
//
//   quorv-table-dump OUT.txt
#include <cstdint>
#include <cstdio>
#include <memory>

#include "fm/FmTables.hpp"
#include "fm/Ym2612Chip.hpp"
#include "fmopl/OplEngine.hpp"
#include "fmopl/OplSharedTables.hpp"
#include "psg/PsgChip.hpp"

namespace quorv {
namespace {

template <typename T>
void dump(std::FILE* out, const char* name, const T* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        std::fprintf(out, "%s[%zu] %lld\n", name, i, static_cast<long long>(values[i]));
    }
}

void dumpFm(std::FILE* out) {
    auto chip = std::make_unique<Ym2612Chip>();
    chip->init(ClockHz{7670428}, RateHz{44100}, true);
    dump(out, "logSineTable", FmTables::logSineTable, FmTables::kLogSineEntries);
    dump(out, "amplitudeTable", FmTables::amplitudeTable, FmTables::kAmplitudeEntries);
    dump(out, "lfoPmTable", &FmTables::lfoPmTable[0][0], 8 * FmTables::kLfoPositions);
    dump(out, "lfoAmTable", &FmTables::lfoAmTable[0][0], 4 * FmTables::kLfoPositions);
    dump(out, "volumeTable", FmTables::volumeTable, FmTables::kVolumeEntries);
    dump(out, "lfoPmWave", FmTables::lfoPmWave, FmTables::kLfoPositions);
    dump(out, "lfoAmWave", FmTables::lfoAmWave, FmTables::kLfoPositions);
    // The rate-dependent tables for each prescaler the chip can select.
    const uint32_t prescalerWrites[] = {0x2D, 0x2E, 0x2F, 0x2D};
    for (uint32_t address : prescalerWrites) {
        std::fprintf(out, "prescaler write %#x, ratio %u\n", address, FmTables::cachedRatio);
        dump(out, "multipleTable", FmTables::multipleTable, 16);
        dump(out, "envelopeRateTable", FmTables::envelopeRateTable, 64);
        chip->setReg(address, 0);
    }
    // The master volume setter's levels.
    for (int32_t level = -200; level <= 24; ++level) {
        chip->setVolume(level);
        std::fprintf(out, "volume(%d) %d\n", level, chip->volume);
    }
}

void dumpOpl(std::FILE* out) {
    OplEngine* engine = OplEngine::create(1, ClockHz{3579533}, RateHz{44100});
    if (engine == nullptr) {
        std::fprintf(out, "OPL2 engine: no storage\n");
        return;
    }
    OplSharedTables::prepare();
    dump(out, "attenuationTable", OplSharedTables::attenuationTable, OplSharedTables::kAttenuationSize);
    dump(out, "waveTable", OplSharedTables::waveTable,
         size_t{OplSharedTables::kWaveformCount} * OplSharedTables::kWavePositions);
    dump(out, "envelopeCurve", OplSharedTables::envelopeCurve, OplSharedTables::kEnvelopeCurveSize);
    dump(out, "tremoloTable", OplSharedTables::tremoloTable, OplSharedTables::kOscillatorSize);
    dump(out, "vibratoTable", OplSharedTables::vibratoTable, OplSharedTables::kOscillatorSize);
    dump(out, "attackRateTable", engine->attackRateTable, 76);
    dump(out, "decayRateTable", engine->decayRateTable, 76);
    dump(out, "phaseIncTable", engine->phaseIncTable, 1024);
    OplEngine::destroy(engine);
}

void dumpPsg(std::FILE* out) {
    PsgChip chip;
    chip.init(ClockHz{3579533}, RateHz{44100});
    dump(out, "psgExpTable", psgExpTable(), kPsgExpTableSize);
}

}  // namespace
}  // namespace quorv

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorv-table-dump OUT.txt\n");
        return 2;
    }
    // Binary mode: the same bytes on every platform, no CRLF.
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    quorv::dumpFm(out);
    quorv::dumpOpl(out);
    quorv::dumpPsg(out);
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
