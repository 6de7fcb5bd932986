// The player layer driven by a source whose waits are timed to the pair, as a format with waits of
// any length and writes at exact samples drives it: waits of every length played in full, DAC
// bytes that last exactly their waits, the module fade stepping from the crossing wherever the
// waits fall, and seeks that fold the loop section's passes.
#include "player/SongPlayer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "player/Fade.hpp"
#include "player/VoiceScan.hpp"
#include "support/PlayerPeer.hpp"

namespace quorv::test {
namespace {

// Writes to the YM2612 (address, data) and the SN76489, then a wait.
struct Event {
    std::vector<std::pair<uint32_t, uint8_t>> fm;
    std::vector<uint8_t> psg;
    uint64_t wait;
};

// The events in order; at their end playback goes on from event loopAt (none: the song ends).
class ListSource final : public SongSource {
public:
    static constexpr size_t kNoLoop = SIZE_MAX;

    ListSource(std::vector<Event> events, size_t loopAt, bool dacInterpolates = true)
        : events_(std::move(events)), loopAt_(loopAt) {
        facts_.clocks.dacInterpolates = dacInterpolates;
        for (size_t i = 0; i < events_.size(); ++i) {
            if (i == loopAt_) {
                facts_.loopPairs = facts_.songPairs;
                // The way back to the loop point comes at the start of the loop's first step.
                facts_.periodicFrom = facts_.songPairs + events_[i].wait;
            }
            facts_.songPairs += events_[i].wait;
        }
        facts_.loops = facts_.repeats = loopAt_ != kNoLoop;
        facts_.chipsWritten = kChipFm | kChipPsg;
    }
    const SourceFacts& facts() const override { return facts_; }
    void rewind() override { next_ = 0; }
    SourceStep run(ChipSet& chips, uint64_t) override { return step(chips, next_); }
    void scanVoices(VoiceScan& scan) const override {
        size_t at = 0;
        for (SourceStep s = step(scan, at); !s.ended; s = step(scan, at)) {
            scan.wait(s.wait);
            if (s.crossedLoop) {
                return;
            }
        }
    }

private:
    template <typename Chips>
    SourceStep step(Chips& chips, size_t& at) const {
        SourceStep s;
        if (at == events_.size()) {
            if (loopAt_ == kNoLoop) {
                s.ended = true;
                return s;
            }
            at = loopAt_;
            s.crossedLoop = true;
        }
        const Event& e = events_[at++];
        for (const auto& [address, data] : e.fm) {
            chips.fmWrite(address, data);
        }
        for (const uint8_t data : e.psg) {
            chips.psgWrite(data);
        }
        s.wait = e.wait;
        return s;
    }

    std::vector<Event> events_;
    size_t loopAt_;
    size_t next_ = 0;
    SourceFacts facts_{};
};

std::unique_ptr<SongPlayer> play(std::vector<Event> events, size_t loopAt, bool dacInterpolates = true) {
    auto player = std::make_unique<SongPlayer>(true);
    EXPECT_EQ(player->start(std::make_unique<ListSource>(std::move(events), loopAt, dacInterpolates)),
              OpenError::None);
    return player;
}

// Everything the player delivers, in blocks of `block` pairs, up to `limit` pairs.
std::vector<int16_t> drain(SongPlayer& player, uint32_t block, uint64_t limit = 1u << 22) {
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(size_t{block} * 2);
    while (all.size() / 2 < limit) {
        const uint32_t got = player.deliverPairs(buffer.data(), block);
        all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * got);
        if (got < block) {
            break;
        }
    }
    return all;
}

// Tone 1 of the SN76489 at period 64, at a volume (0: loudest).
std::vector<uint8_t> tone(uint8_t volume) { return {0x80, 0x04, static_cast<uint8_t>(0x90 | volume)}; }

TEST(SongPlayerWaits, WaitsOfAnyLengthArePlayedInFull) {
    const std::vector<Event> events = {{{}, tone(0), 1},  {{}, {0x92}, 2},   {{}, {0x94}, 735},
                                       {{}, {0x91}, 736}, {{}, {0x93}, 737}, {{}, {0x90}, 3000},
                                       {{}, {0x9F}, 1}};
    size_t total = 0;
    for (const Event& e : events) {
        total += static_cast<size_t>(e.wait);
    }
    auto whole = play(events, ListSource::kNoLoop);
    const std::vector<int16_t> reference = drain(*whole, 4096);
    EXPECT_EQ(reference.size(), 2 * total);
    for (const uint32_t block : {1u, 2u, 333u, 736u}) {
        auto blocks = play(events, ListSource::kNoLoop);
        EXPECT_EQ(drain(*blocks, block), reference) << block;
    }
    // The volume written before each wait holds for exactly that wait: the pair after the 3000-pair
    // wait's last is the last wait's (silence).
    EXPECT_GT(std::abs(reference[2 * (total - 2)]), 100);
    EXPECT_LE(std::abs(reference[2 * (total - 1)]), 1);
}

TEST(SongPlayerWaits, DacBytesLastExactlyTheirWaits) {
    const std::vector<std::pair<uint32_t, uint8_t>> setup = {{0x2B, 0x80}, {0x1B6, 0xC0}, {0x2A, 0x80}};
    const uint8_t bytes[] = {0x90, 0xA0, 0x70, 0xF0, 0x90};
    const size_t waits[] = {3, 1, 1000, 2, 5};
    std::vector<Event> events = {{setup, {}, 1}};
    for (size_t i = 0; i < 5; ++i) {
        events.push_back({{{0x2A, bytes[i]}}, {}, waits[i]});
    }
    auto player = play(events, ListSource::kNoLoop, false);
    const std::vector<int16_t> pcm = drain(*player, 4096);
    ASSERT_EQ(pcm.size(), 2u * (1 + 3 + 1 + 1000 + 2 + 5));
    size_t at = 1;
    std::vector<int16_t> levels;
    for (size_t i = 0; i < 5; ++i) {
        for (size_t p = at; p < at + waits[i]; ++p) {
            ASSERT_EQ(pcm[2 * p], pcm[2 * at]) << "byte " << i << " pair " << p;
        }
        levels.push_back(pcm[2 * at]);
        at += waits[i];
    }
    EXPECT_EQ(levels[0], levels[4]);
    EXPECT_LT(levels[2], 0);
    EXPECT_GT(levels[3], levels[1]);
    EXPECT_GT(levels[1], levels[0]);
    EXPECT_GT(levels[0], 0);
}

TEST(SongPlayerWaits, ModuleFadeStepsFromTheCrossingWhereverTheWaitsFall) {
    // A loud tone, the loop section one step of 1000 pairs.
    const std::vector<Event> events = {{{}, tone(0), 1234}, {{}, {0x90}, 1000}};
    auto endless = play(events, 1);
    auto faded = play(events, 1);
    faded->setLoopLimit(1);
    const uint64_t crossing = faded->pairsBeforePass(1);
    ASSERT_EQ(crossing, 2234u);
    const std::vector<int16_t> loud = drain(*endless, 4096, ModuleFade::end(crossing) + 5000);
    const std::vector<int16_t> quiet = drain(*faded, 4096);
    ASSERT_EQ(quiet.size(), 2 * ModuleFade::end(crossing));
    for (size_t v = 0; v < quiet.size(); ++v) {
        const uint64_t pair = v / 2;
        const uint32_t shift = pair < crossing ? 0 : ModuleFade::shift(ModuleFade::stepAt(pair - crossing));
        ASSERT_EQ(quiet[v], static_cast<int16_t>(loud[v] >> shift)) << "pair " << pair;
    }
}

TEST(SongPlayerSeek, FoldsPassesOfStepsOfAnyLength) {
    // A pass of four steps of odd lengths that ends where it began (the fixed point the fold finds).
    const std::vector<Event> events = {
        {{}, tone(2), 100}, {{}, {0x93}, 2000}, {{}, {0x95}, 7}, {{}, {0x91}, 735}, {{}, {0x92}, 1111}};
    for (const uint32_t target : {3u, 40u, 1000u, 77777u}) {
        auto folded = play(events, 1);
        auto replayed = play(events, 1);
        PlayerPeer::setLoopFold(*replayed, false);
        EXPECT_EQ(folded->seekFrame(target), replayed->seekFrame(target)) << target;
        EXPECT_EQ(folded->pairsDelivered(), uint64_t{target} * kFramePairs) << target;
        EXPECT_EQ(replayed->pairsDelivered(), uint64_t{target} * kFramePairs) << target;
        EXPECT_EQ(drain(*folded, 1000, 20000), drain(*replayed, 1000, 20000)) << target;
    }
}

TEST(SongPlayerSeek, LandsInsideALongWait) {
    // Frame 3 lies inside the second wait: the seek lands on its pair, the rest of the wait follows.
    const std::vector<Event> events = {{{}, tone(0), 1000}, {{}, {0x9F}, 5000}, {{}, tone(0), 10}};
    auto player = play(events, ListSource::kNoLoop);
    player->seekFrame(3);
    EXPECT_EQ(player->pairsDelivered(), 3u * kFramePairs);
    const std::vector<int16_t> rest = drain(*player, 4096);
    EXPECT_EQ(rest.size(), 2 * (6010 - 3 * kFramePairs));
}

}  // namespace
}  // namespace quorv::test
