// A chip set up as the song player sets it up, with helpers to write registers and render frames.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "common/FrameBuffer.hpp"
#include "fm/Ym2612Chip.hpp"

namespace quorv::fmtest {

// The mean distance in samples between rising zero crossings of a waveform, 0 without two.
template <typename Sample>
double meanPeriod(const std::vector<Sample>& wave, size_t stride = 1) {
    long first = -1;
    long last = -1;
    long crossings = 0;
    for (size_t i = stride; i < wave.size(); i += stride) {
        if (wave[i - stride] < 0 && wave[i] >= 0) {
            const long at = static_cast<long>(i / stride);
            first = first < 0 ? at : first;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? static_cast<double>(last - first) / static_cast<double>(crossings - 1) : 0.0;
}

// The pan bits of a 0xB4-0xB6 byte and the sides they let through.
struct PanCase {
    uint32_t pan;
    bool left;
    bool right;
};
inline constexpr PanCase kPanCases[] = {
    {0xC0, true, true}, {0x80, true, false}, {0x40, false, true}, {0x00, false, false}};

struct TestChip : Ym2612Chip {
    TestChip() {
        init(ClockHz{7670428}, RateHz{44100}, true);
        playerReset();
    }

    void playerReset() {
        reset();
        setReg(0x29, 0x9F);
        setReg(0x2A, 0x80);
        setReg(0x2B, 0x00);
    }

    void write(std::initializer_list<std::pair<uint32_t, uint32_t>> writes) {
        for (const auto& w : writes) {
            setReg(w.first, w.second);
        }
    }

    // Writes the same byte to all four operators of a channel (0-5) for one parameter row.
    void writeOperators(uint32_t channel, uint32_t row, uint32_t data) {
        const uint32_t base = (channel >= 3 ? 0x100 : 0) + row + (channel % 3);
        for (uint32_t offset = 0; offset < 16; offset += 4) {
            setReg(base + offset, data);
        }
    }

    // A plain sustained tone: algorithm 7, every operator AR 31, SL 0, SR 0, MUL 1, TL tl (or
    // silenced with TL 127 where the bit of audible is clear), block/F-number value fnumValue.
    void tone(uint32_t channel, uint32_t fnumValue, uint32_t audible = 0x8, uint32_t tl = 0) {
        writeOperators(channel, 0x30, 0x01);
        writeOperators(channel, 0x50, 0x1F);
        writeOperators(channel, 0x60, 0x00);
        writeOperators(channel, 0x70, 0x00);
        writeOperators(channel, 0x80, 0x0F);
        static const uint32_t offsetOf[4] = {0, 8, 4, 12};
        const uint32_t port = channel >= 3 ? 0x100 : 0;
        for (int k = 0; k < 4; ++k) {
            setReg(port + 0x40 + offsetOf[k] + channel % 3, ((audible >> k) & 1) ? tl : 127);
        }
        setReg(port + 0xB0 + channel % 3, 0x07);
        setReg(port + 0xA4 + channel % 3, fnumValue >> 8);
        setReg(port + 0xA0 + channel % 3, fnumValue & 0xFF);
    }

    void keyOn(uint32_t channel, uint32_t ops = 0xF) {
        setReg(0x28, (ops << 4) | (channel >= 3 ? 4 + channel - 3 : channel));
    }

    // Renders one frame into a cleared accumulator.
    StereoAccumulator& frame(uint32_t pairs = kFramePairs) {
        std::memset(&acc, 0, sizeof acc);
        mix(acc, pairs);
        return acc;
    }

    StereoAccumulator acc{};
};

}  // namespace quorv::fmtest
