#include "player/ChipSnapshot.hpp"

#include <cstring>

#include "fm/FmTables.hpp"

namespace quorv {

ChipSnapshot::SharedValues ChipSnapshot::shared() {
    SharedValues values{};
    values.fmRatio = FmTables::cachedRatio;
    std::memcpy(values.lfoSteps, OpnBase::lfoStepTable, sizeof values.lfoSteps);
    values.phaseMask = OplEngine::phaseMask;
    values.percussiveRelease = OplEngine::percussiveReleaseIndex;
    values.sustainRelease = OplEngine::sustainReleaseIndex;
    return values;
}

template <typename Snapshot, typename Visit>
bool ChipSnapshot::forEachRegion(Snapshot& snapshot, const ChipState& state, Visit&& visit) {
    // The objects are read as the bytes they are made of; nothing is ever copied back into them.
    const auto bytes = [](const auto& object) { return reinterpret_cast<const unsigned char*>(&object); };
    // The YM2612 in two pieces, either side of its DAC byte count.
    const size_t countAt = static_cast<size_t>(bytes(state.fm.dacCount) - bytes(state.fm));
    const size_t afterCount = countAt + sizeof state.fm.dacCount;
    if (!visit(bytes(state.fm), countAt, snapshot.fm_) ||
        !visit(bytes(state.fm) + afterCount, sizeof snapshot.fm_ - afterCount, snapshot.fm_ + afterCount) ||
        !visit(bytes(state.psg), sizeof snapshot.psg_, snapshot.psg_) ||
        !visit(bytes(state.opll), sizeof snapshot.opll_, snapshot.opll_)) {
        return false;
    }
    // A bridge without its engine (its allocation failed) has the same null pointer at every look.
    return state.opll.engine == nullptr || visit(bytes(*state.opll.engine), sizeof snapshot.engine_, snapshot.engine_);
}

void ChipSnapshot::take(const ChipState& state) {
    forEachRegion(*this, state, [](const unsigned char* bytes, size_t size, unsigned char* room) {
        std::memcpy(room, bytes, size);
        return true;
    });
    shared_ = shared();
    usedFlags_ = state.usedFlags;
    dacCount_ = state.fm.dacCount;
}

bool ChipSnapshot::matches(const ChipState& state) const {
    const SharedValues now = shared();
    return usedFlags_ == state.usedFlags && std::memcmp(&now, &shared_, sizeof now) == 0 &&
           forEachRegion(*this, state, [](const unsigned char* bytes, size_t size, const unsigned char* room) {
               return std::memcmp(room, bytes, size) == 0;
           });
}

}  // namespace quorv
