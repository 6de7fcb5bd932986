// Fuzz target: the three chips driven directly by arbitrary register writes, with renders of
// chosen lengths in between, as the song player would drive them but without its command stream.
//
// Input: a sequence of operations, each an operation byte followed by its operands. The operation
// byte's low three bits choose what happens (7 with bits 3-5: YM2413 render, chip resets, a raw
// write to the OPL2 engine behind the YM2413, the chips' kinds: the SN76489's noise and flags and
// the YM2612's DAC timing, or a queued DAC byte). Renders and resets are counted against
// kPairBudget per chip, so that a run's cost is bounded whatever the input's length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/FrameBuffer.hpp"
#include "fm/Ym2612Chip.hpp"
#include "opll/OpllBridge.hpp"
#include "psg/PsgChip.hpp"

namespace {

constexpr uint32_t kPairBudget = 16 * quorv::kFrameCapacity;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorv;
    // Holds the OPL2 engine's shared tables for the whole run, so that they are built once rather
    // than for every input's engine.
    static OpllBridge tableHolder;
    static const bool held = (tableHolder.init(ClockHz{3579533}, RateHz{44100}), true);
    (void)held;
    auto fm = std::make_unique<Ym2612Chip>();
    fm->init(ClockHz{7670428}, RateHz{44100}, true);
    fm->reset();
    PsgChip psg;
    psg.init(ClockHz{3579533}, RateHz{44100});
    psg.reset();
    auto opll = std::make_unique<OpllBridge>();
    opll->init(ClockHz{3579533}, RateHz{44100});
    opll->reset();

    auto accumulator = std::make_unique<StereoAccumulator>();
    auto pairs = std::make_unique<FrameBuffer>();
    uint32_t fmBudget = kPairBudget;
    uint32_t psgBudget = kPairBudget;
    uint32_t opllBudget = kPairBudget;

    size_t at = 0;
    auto next = [&]() -> uint32_t { return at < size ? data[at++] : 0u; };
    // A render length of 1 to 736 pairs (the longest frame the player renders).
    auto length = [&](uint32_t& budget) -> uint32_t {
        const uint32_t n = std::min<uint32_t>(budget, next() * 3u % kFrameCapacity + 1u);
        budget -= n;
        return n;
    };
    // A reset counts as a frame's render: it costs up to about as much (the YM2413's writes every
    // register of its engine), and inputs of back-to-back resets ran at about 50 a second while
    // resets were free. A run resets a chip at most sixteen times, fewer when it renders it too.
    auto mayReset = [&](uint32_t& budget) {
        if (budget < kFrameCapacity) {
            return false;
        }
        budget -= kFrameCapacity;
        return true;
    };

    while (at < size) {
        const uint32_t op = next();
        switch (op & 7u) {
            case 0: {
                const uint32_t address = next() | ((op >> 3) & 1u) << 8;
                fm->setReg(address, next());
                break;
            }
            case 1:
                if (const uint32_t n = length(fmBudget)) {
                    // The player clears the frame's pairs before each mix, so sums never build up.
                    std::fill_n(accumulator->samples, 2 * n, int32_t{0});
                    fm->mix(*accumulator, n);
                }
                break;
            case 2:
                psg.write(next());
                break;
            case 3:
                psg.setStereo(next());
                break;
            case 4:
                if (const uint32_t n = length(psgBudget)) {
                    psg.render(pairs->samples, n);
                }
                break;
            case 5:
                opll->writeAddress(static_cast<uint8_t>(next()));
                break;
            case 6:
                opll->writeData(static_cast<uint8_t>(next()));
                break;
            case 7:
                switch ((op >> 3) & 7u) {
                    case 0:
                    case 7:
                        if (const uint32_t n = length(opllBudget)) {
                            opll->render(pairs->samples, n);
                        }
                        break;
                    case 4: {
                        // A raw OPL2 register write to the bridge's engine: the engine must take
                        // any register, including the ones the YM2413 translation never writes.
                        const uint32_t address = next();
                        const uint32_t value = next();
                        if (opll->engine != nullptr) {
                            opll->engine->writeRegister(static_cast<int>(address), static_cast<int>(value));
                        }
                        break;
                    }
                    case 1:
                        // A playback reset, with the player's three start-up writes.
                        if (mayReset(fmBudget)) {
                            fm->reset();
                            fm->setReg(0x29, 0x9F);
                            fm->setReg(0x2A, 0x80);
                            fm->setReg(0x2B, 0x00);
                        }
                        break;
                    case 2:
                        if (mayReset(psgBudget)) {
                            psg.reset();
                        }
                        break;
                    case 3:
                        if (mayReset(opllBudget)) {
                            opll->reset();
                        }
                        break;
                    case 5: {
                        // Another kind of SN76489 (any mask, width and flags) and DAC timing.
                        const uint32_t feedback = next() | next() << 8;
                        const uint32_t width = next();
                        const uint32_t flags = next();
                        psg.init(ClockHz{3579545}, RateHz{44100},
                                 PsgConfig::shiftRegister(feedback, width, flags));
                        fm->setDacTiming((flags & 0x80) != 0 ? DacTiming::Held : DacTiming::Spread);
                        break;
                    }
                    case 6: {
                        const uint32_t pair = next() | next() << 8;
                        fm->queueDacByte(pair, next());
                        break;
                    }
                }
                break;
        }
    }
    opll->release();
    return 0;
}
