/*
 * Finds the sample from which a looping song repeats itself, by running its commands against chips
 * that drop every write and comparing the cursor's state at successive arrivals at the loop point.
 */
#include "vgm/VgmInterpreter.hpp"

#include <memory>

namespace quorv {

namespace {

// A write target that drops everything; it skips, so streams cost nothing between waits.
struct NoChips {
    bool skipping() const { return true; }
    void psgWrite(uint8_t) {}
    void psgStereo(uint8_t) {}
    void opllAddress(uint8_t) {}
    void opllData(uint8_t) {}
    void fmWrite(uint32_t, uint8_t) {}
};

}  // namespace

uint64_t vgmPeriodicFrom(const VgmImage& image) {
    if (!image.repeats()) {
        return DacStreams::kNever;
    }
    if (image.scan.pcmCommands == 0 && image.scan.streamCommands == 0) {
        return image.scan.loopStartSample + 1;
    }
    auto cursor = std::make_unique<VgmCursor>();
    auto arrived = std::make_unique<VgmCursor>();
    auto previous = std::make_unique<VgmCursor>();
    cursor->rewind(image);
    VgmInterpreter interpreter(image, *cursor);
    NoChips chips;
    bool seen = false;
    uint32_t arrivals = 0;
    while (cursor->commandsRun < kPeriodCommands) {
        // A nonzero value after the step marks an arrival, so it must be cleared before each one.
        arrived->at = 0;
        const VgmStep step = interpreter.step(chips, UINT64_MAX, arrived.get());
        if (arrived->at != 0) {
            if (seen && VgmCursor::equivalent(*previous, *arrived, image.banks.bank(0).size())) {
                // The earlier arrival counts, since the pass that began there already repeats.
                return previous->now + 1;
            }
            if (++arrivals > kPeriodPasses) {
                return DacStreams::kNever;
            }
            // Swapping pointers keeps this arrival for the next comparison and reuses the older
            // cursor as the buffer.
            std::swap(previous, arrived);
            seen = true;
        }
        if (step.ended) {
            return DacStreams::kNever;
        }
    }
    return DacStreams::kNever;
}

}  // namespace quorv
