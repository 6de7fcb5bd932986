// The chips alone, driven as the song player drives them: register writes between frames, one
// render of 735 pairs per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BenchSongs.hpp"
#include "common/FrameBuffer.hpp"
#include "fm/Ym2612Chip.hpp"
#include "opll/OpllBridge.hpp"
#include "psg/PsgChip.hpp"

namespace quorv::bench {
namespace {

uint8_t u8(uint32_t v) {
    return static_cast<uint8_t>(v);
}

// Channel ch (0-5) of the YM2612: four operators held at full attack, varied multiples, the
// LFO sensitivities at their middle values, a note around 220-440 Hz.
void fmVoice(Ym2612Chip& chip, uint32_t ch, uint32_t algorithm) {
    const uint32_t port = ch < 3 ? 0 : 0x100;
    const uint32_t c = ch % 3;
    for (uint32_t o = 0; o < 16; o += 4) {
        const uint32_t base = port + o + c;
        chip.setReg(base + 0x30, 0x10 * (o / 4) + (ch + o / 4) % 4 + 1);
        chip.setReg(base + 0x40, o == 12 ? 10 : 28);
        chip.setReg(base + 0x50, 0x1F);
        chip.setReg(base + 0x60, 0x80);
        chip.setReg(base + 0x70, 0x00);
        chip.setReg(base + 0x80, 0x0F);
    }
    chip.setReg(port + 0xB0 + c, (5u << 3) | (algorithm & 7));
    chip.setReg(port + 0xB4 + c, 0xE3);
    const uint32_t fnum = 600 + 90 * ch;
    chip.setReg(port + 0xA4 + c, (4u << 3) | (fnum >> 8));
    chip.setReg(port + 0xA0 + c, fnum & 0xFF);
    const uint32_t key = ch < 3 ? ch : ch + 1;
    chip.setReg(0x28, key);
    chip.setReg(0x28, 0xF0 | key);
}

// Six channels sounding; every 120 frames the algorithms move on (channel k plays algorithm
// (k + round) mod 8, so two rounds cover all eight). Arguments: LFO on, DAC streaming.
void BM_Ym2612(benchmark::State& state) {
    const bool lfo = state.range(0) != 0;
    const bool dac = state.range(1) != 0;
    Ym2612Chip chip;
    chip.init(ClockHz{7670428}, RateHz{44100}, true);
    chip.reset();
    chip.setReg(0x29, 0x9F);
    chip.setReg(0x2A, 0x80);
    chip.setReg(0x2B, 0x00);
    chip.setReg(0x22, lfo ? 0x0B : 0x00);
    if (dac) {
        chip.setReg(0x2B, 0x80);
    }
    StereoAccumulator acc{};
    uint32_t frame = 0;
    for (auto _ : state) {
        if (frame % 120 == 0) {
            for (uint32_t ch = 0; ch < 6; ++ch) {
                fmVoice(chip, ch, ch + frame / 120);
            }
        }
        if (dac) {
            for (uint32_t i = 0; i < 250; ++i) {
                chip.setReg(0x2A, u8(128 + (i * 7 + frame) % 96 - 48));
            }
        }
        std::fill_n(acc.samples, 2 * kFramePairs, int32_t{0});
        chip.mix(acc, kFramePairs);
        benchmark::DoNotOptimize(acc.samples);
        ++frame;
    }
    reportAudio(state, uint64_t{kFramePairs} * state.iterations());
}
BENCHMARK(BM_Ym2612)->ArgNames({"lfo", "dac"})->Args({1, 1})->Args({0, 0})->Args({1, 0});

// A sample-timed DAC song's chip: five channels sounding and a DAC byte every `run` pairs, with
// the held DAC timing. queued 0: a mix of `run` pairs after each byte, as a player that renders
// between writes does; queued 1: the frame's bytes queued at their pairs and one mix per frame.
// Compare with BM_Ym2612DacFrames, the same stream in GYM's form (a frame's bytes spread).
void fiveVoicesAndDac(Ym2612Chip& chip, DacTiming timing) {
    chip.init(ClockHz{7670453}, RateHz{44100}, true);
    chip.setDacTiming(timing);
    chip.reset();
    chip.setReg(0x29, 0x9F);
    chip.setReg(0x2A, 0x80);
    chip.setReg(0x2B, 0x00);
    for (uint32_t ch = 0; ch < 5; ++ch) {
        fmVoice(chip, ch, ch + 1);
    }
    chip.setReg(0x2B, 0x80);
}

void BM_Ym2612HeldDac(benchmark::State& state) {
    const auto run = static_cast<uint32_t>(state.range(0));
    const bool queued = state.range(1) != 0;
    Ym2612Chip chip;
    fiveVoicesAndDac(chip, DacTiming::Held);
    StereoAccumulator acc{};
    StereoAccumulator part{};
    uint32_t byte = 0;
    for (auto _ : state) {
        std::fill_n(acc.samples, 2 * kFramePairs, int32_t{0});
        if (queued) {
            for (uint32_t p = 0; p < kFramePairs; p += run) {
                chip.queueDacByte(p, u8(byte++ * 37));
            }
            chip.mix(acc, kFramePairs);
        } else {
            for (uint32_t p = 0; p < kFramePairs; p += run) {
                const uint32_t n = std::min(run, kFramePairs - p);
                chip.setReg(0x2A, u8(byte++ * 37));
                std::fill_n(part.samples, 2 * n, int32_t{0});
                chip.mix(part, n);
                std::copy_n(part.samples, 2 * n, acc.samples + 2 * p);
            }
        }
        benchmark::DoNotOptimize(acc.samples);
    }
    reportAudio(state, uint64_t{kFramePairs} * state.iterations());
}
BENCHMARK(BM_Ym2612HeldDac)->ArgNames({"run", "queued"})->Args({7, 0})->Args({7, 1})->Args({3, 1});

void BM_Ym2612DacFrames(benchmark::State& state) {
    const auto run = static_cast<uint32_t>(state.range(0));
    Ym2612Chip chip;
    fiveVoicesAndDac(chip, DacTiming::Spread);
    StereoAccumulator acc{};
    uint32_t byte = 0;
    for (auto _ : state) {
        for (uint32_t p = 0; p < kFramePairs; p += run) {
            chip.setReg(0x2A, u8(byte++ * 37));
        }
        std::fill_n(acc.samples, 2 * kFramePairs, int32_t{0});
        chip.mix(acc, kFramePairs);
        benchmark::DoNotOptimize(acc.samples);
    }
    reportAudio(state, uint64_t{kFramePairs} * state.iterations());
}
BENCHMARK(BM_Ym2612DacFrames)->ArgName("run")->Arg(7);

// Three tones and white noise at varied levels and routings; the tones change pitch every 30
// frames.
void BM_Sn76489(benchmark::State& state) {
    PsgChip chip;
    chip.init(ClockHz{3579533}, RateHz{44100});
    chip.setStereo(0xB7);
    chip.write(0xE4);
    chip.write(0xF2);
    FrameBuffer out{};
    uint32_t frame = 0;
    for (auto _ : state) {
        if (frame % 30 == 0) {
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t period = 120 + 37 * k + (frame / 30) % 50;
                chip.write(0x80 | (k << 5) | (period & 15));
                chip.write((period >> 4) & 0x3F);
                chip.write(0x90 | (k << 5) | (k + frame / 30) % 6);
            }
        }
        chip.render(out.samples, kFramePairs);
        benchmark::DoNotOptimize(out.samples);
        ++frame;
    }
    reportAudio(state, uint64_t{kFramePairs} * state.iterations());
}
BENCHMARK(BM_Sn76489);

// Nine melodic voices (argument 0), or six and the rhythm section with its five drums struck
// every 15 frames (argument 1). The voices are keyed again every 60 frames.
void BM_Ym2413(benchmark::State& state) {
    const bool rhythm = state.range(0) != 0;
    OpllBridge bridge;
    bridge.init(ClockHz{3579533}, RateHz{44100});
    const auto write = [&](uint32_t address, uint32_t data) {
        bridge.writeAddress(u8(address));
        bridge.writeData(u8(data));
    };
    // A user instrument for channel 0.
    const uint8_t user[8] = {0x61, 0x61, 0x1E, 0x17, 0xF0, 0x7F, 0x00, 0x17};
    for (uint32_t r = 0; r < 8; ++r) {
        write(r, user[r]);
    }
    const uint32_t voices = rhythm ? 6 : 9;
    for (uint32_t ch = 0; ch < 9; ++ch) {
        const uint32_t fnum = 250 + 23 * ch;
        write(0x10 + ch, fnum & 0xFF);
        write(0x30 + ch, (ch < voices ? (ch % 15) << 4 : 0) | 2);
    }
    if (rhythm) {
        write(0x0E, 0x20);
    }
    FrameBuffer out{};
    uint32_t frame = 0;
    for (auto _ : state) {
        if (frame % 60 == 0) {
            for (uint32_t ch = 0; ch < voices; ++ch) {
                const uint32_t fnum = 250 + 23 * ch;
                write(0x20 + ch, (4u << 1) | (fnum >> 8));
                write(0x20 + ch, 0x10 | (4u << 1) | (fnum >> 8));
            }
        }
        if (rhythm && frame % 15 == 0) {
            for (uint32_t ch = 6; ch < 9; ++ch) {
                write(0x20 + ch, (3u << 1) | 1);
            }
            write(0x0E, 0x20);
            write(0x0E, 0x3F);
        }
        bridge.render(out.samples, kFramePairs);
        benchmark::DoNotOptimize(out.samples);
        ++frame;
    }
    reportAudio(state, uint64_t{kFramePairs} * state.iterations());
}
BENCHMARK(BM_Ym2413)->ArgName("rhythm")->Arg(0)->Arg(1);

}  // namespace
}  // namespace quorv::bench
