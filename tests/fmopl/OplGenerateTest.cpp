#include <gtest/gtest.h>

#include <algorithm>

#include "OplTestEngine.hpp"
#include "common/ProcessRandom.hpp"

namespace quorv {
namespace {

using test::generate;
using test::risingCrossings;
using test::setupPureCarrier;
using test::slotOffsetTable;
using test::write;

// Both slots of a channel at full level from the first sample.
void setupFullVoice(OplEngine* e, int c) {
    setupPureCarrier(e, c);
    write(e, 0x40 + slotOffsetTable[c], 0x00);
    write(e, 0x60 + slotOffsetTable[c], 0xF0);
}

void keyOn(OplEngine* e, int c, int fnumLow = 0x00, int high = 0x12) {
    write(e, 0xA0 + c, fnumLow);
    write(e, 0xB0 + c, 0x20 | high);
}

class OplGenerate : public ::testing::Test {
protected:
    test::EnginePtr engine = test::makeEngine();
    OplEngine* e = engine.get();
    OplSlot& slot(int c, int s) { return e->channelTable[c].slots[s]; }
};

TEST_F(OplGenerate, FreshEngineIsSilentAndEmptyCallsChangeNothing) {
    const auto before = test::snapshot(e);
    int16_t untouched = 77;
    e->generate(&untouched, 0);
    e->generate(&untouched, -5);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(test::snapshot(e), before);
    for (int16_t v : generate(e, 4410)) {
        ASSERT_EQ(v, 0);
    }
}

TEST_F(OplGenerate, FullLevelCarrierSpansItsRangeFromTheStart) {
    setupPureCarrier(e, 0);
    keyOn(e, 0, 0x00, 0x02);  // F-number 0x200, block 0: no key scaling
    const uint32_t inc = slot(0, 1).phaseInc;
    const int period = static_cast<int>((1u << 24) / inc) + 1;
    const auto out = generate(e, period);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 8191);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -8192);
    EXPECT_EQ(slot(0, 0).phasePos, 0u) << "the modulator stays silent";
    const auto later = generate(e, 20000);
    EXPECT_EQ(*std::max_element(later.begin(), later.end()), 8191);
    EXPECT_EQ(*std::min_element(later.begin(), later.end()), -8192);
}

TEST_F(OplGenerate, SumsClipToSixteenBits) {
    // Nine additive channels with both slots at full level: 18 voices in phase.
    for (int c = 0; c < 9; ++c) {
        setupFullVoice(e, c);
        write(e, 0xC0 + c, 0x01);
        keyOn(e, c);
    }
    const auto out = generate(e, 2000);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
    const auto clipped = std::count_if(out.begin(), out.end(), [](int16_t v) { return v == 32767 || v == -32768; });
    EXPECT_GT(clipped, 200);
    EXPECT_LT(clipped, 2000);
}

TEST_F(OplGenerate, FeedbackHistory) {
    setupFullVoice(e, 0);
    write(e, 0xC0, 0x0E);  // feedback 7, FM
    keyOn(e, 0);
    generate(e, 37);
    OplChannel& ch = e->channelTable[0];
    EXPECT_NE(ch.modulatorHistory[0], 0);
    EXPECT_NE(ch.modulatorHistory[1], 0);

    write(e, 0xC0, 0x00);
    const int32_t h0 = ch.modulatorHistory[0];
    const int32_t h1 = ch.modulatorHistory[1];
    generate(e, 25);
    EXPECT_EQ(ch.modulatorHistory[0], h0);
    EXPECT_EQ(ch.modulatorHistory[1], h1);

    // Feedback switched on again starts from the stored values: a twin whose history is
    // cleared at that moment produces a different modulator output.
    auto twin = test::makeEngine();
    std::memcpy(static_cast<void*>(twin.get()), static_cast<const void*>(e), sizeof(OplEngine));
    for (OplChannel& c : twin->channelTable) {
        for (OplSlot& s : c.slots) {
            // Rows point into the engine they were set in; the twin's own tables are equal.
            auto rebase = [&](const int32_t*& row) {
                if (row >= e->attackRateTable && row < e->attackRateTable + 76) {
                    row = twin->attackRateTable + (row - e->attackRateTable);
                } else if (row >= e->decayRateTable && row < e->decayRateTable + 76) {
                    row = twin->decayRateTable + (row - e->decayRateTable);
                }
            };
            rebase(s.attackRow);
            rebase(s.decayRow);
            rebase(s.releaseRow);
            rebase(s.percussiveReleaseRow);
            rebase(s.sustainReleaseRow);
        }
    }
    twin->channelTable[0].modulatorHistory[0] = 0;
    twin->channelTable[0].modulatorHistory[1] = 0;
    write(e, 0xC0, 0x0E);
    write(twin.get(), 0xC0, 0x0E);
    generate(e, 1);
    generate(twin.get(), 1);
    EXPECT_EQ(ch.modulatorHistory[1], h0);
    EXPECT_EQ(twin->channelTable[0].modulatorHistory[1], 0);
    EXPECT_NE(ch.modulatorHistory[0], twin->channelTable[0].modulatorHistory[0]);
}

TEST_F(OplGenerate, SilentModulatorKeepsItsPhase) {
    setupPureCarrier(e, 0);
    keyOn(e, 0);
    generate(e, 300);
    EXPECT_EQ(slot(0, 0).phasePos, 0u);
    EXPECT_EQ(slot(0, 1).phasePos, 300 * slot(0, 1).phaseInc);
    // Raising the attack rate lets the modulator sound; it starts from phase 0, 300 samples behind.
    write(e, 0x40, 0x00);
    write(e, 0x60, 0xF0);
    generate(e, 100);
    EXPECT_EQ(slot(0, 0).phasePos, 100 * slot(0, 0).phaseInc);
    EXPECT_EQ(slot(0, 1).phasePos, 400 * slot(0, 1).phaseInc);
}

// Random traffic over the whole register map (rhythm mode and drum keys, both depths, every
// waveform, feedback, key scaling, vibrato and tremolo) between renders of random length. The
// hash was checked against a separate, plainly written model of the engine, sample for sample;
// any change of the output changes it.
TEST_F(OplGenerate, RandomRegisterTrafficIsPinned) {
    const int32_t mask = OplEngine::phaseMask;
    const uint8_t percussive = OplEngine::percussiveReleaseIndex;
    const uint8_t sustained = OplEngine::sustainReleaseIndex;
    OplEngine::phaseMask = 0x7F0;
    OplEngine::percussiveReleaseIndex = 28;
    OplEngine::sustainReleaseIndex = 20;
    e->reset();  // the key-off rows are taken at reset's release-rate writes
    ProcessRandom::seed(1);
    test::ScriptRandom script{2024};
    write(e, 0x01, 0x20);
    std::vector<int16_t> out;
    for (int step = 0; step < 4000; ++step) {
        const uint32_t r = script.next();
        if (r % 16 == 0) {
            const auto part = generate(e, static_cast<int>(script.next() % 400 + 1));
            out.insert(out.end(), part.begin(), part.end());
        } else {
            const int address = r % 16 == 1 ? 0xBD : static_cast<int>(script.next() & 0xFF);
            write(e, address, static_cast<int>(script.next() & 0xFF));
        }
    }
    OplEngine::phaseMask = mask;
    OplEngine::percussiveReleaseIndex = percussive;
    OplEngine::sustainReleaseIndex = sustained;
    ASSERT_EQ(out.size(), 47071u);
    EXPECT_GT(std::count_if(out.begin(), out.end(), [](int16_t v) { return v != 0; }), 40000);
    EXPECT_EQ(test::pcmHash(out), 0x52dcea2b8cebb470ull) << std::hex << test::pcmHash(out);
}

class OplRhythm : public OplGenerate {
protected:
    void SetUp() override {
        for (int c = 6; c < 9; ++c) {
            setupFullVoice(e, c);
            write(e, 0xA0 + c, 0x00);
            write(e, 0xB0 + c, 0x12);
        }
    }
};

TEST_F(OplRhythm, ChannelsSixToEightOnlySoundAsDrums) {
    // Melodic keys on channels 6-8 key the drum slots, which then sound as drums: exactly as an
    // engine whose slots were keyed through the drum bits instead.
    auto drums = test::makeEngine();
    for (int c = 6; c < 9; ++c) {
        setupFullVoice(drums.get(), c);
        write(drums.get(), 0xA0 + c, 0x00);
        write(drums.get(), 0xB0 + c, 0x12);
        write(e, 0xC0 + c, 0x01);  // additive: as melodic channels the modulators would be heard
        write(drums.get(), 0xC0 + c, 0x01);
        keyOn(e, c);
    }
    write(e, 0xBD, 0x20);
    write(drums.get(), 0xBD, 0x3F);
    ProcessRandom::seed(5);
    const auto melodicKeys = generate(e, 3000);
    ProcessRandom::seed(5);
    const auto drumKeys = generate(drums.get(), 3000);
    EXPECT_EQ(melodicKeys, drumKeys);
    EXPECT_NE(*std::max_element(drumKeys.begin(), drumKeys.end()), 0);
    // Each drum slot advances once per sample, through the rhythm section alone.
    for (const OplSlot* s : {&slot(6, 0), &slot(6, 1), &slot(8, 0)}) {
        EXPECT_EQ(s->phasePos, 3000 * s->phaseInc);
    }
}

TEST_F(OplRhythm, EveryDrumSounds) {
    for (int bit : {0x10, 0x08, 0x04, 0x02, 0x01}) {
        auto drum = test::makeEngine();
        OplEngine* d = drum.get();
        for (int c = 6; c < 9; ++c) {
            setupFullVoice(d, c);
            write(d, 0xA0 + c, 0x00);
            write(d, 0xB0 + c, 0x12);
        }
        write(d, 0xBD, 0x20 | bit);
        const auto out = generate(d, 2000);
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 1000) << bit;
        EXPECT_LT(*std::min_element(out.begin(), out.end()), -1000) << bit;
    }
}

TEST_F(OplRhythm, BassDrumModulatorAlwaysModulates) {
    auto fm = test::makeEngine();
    for (OplEngine* x : {e, fm.get()}) {
        setupFullVoice(x, 6);
        keyOn(x, 6);
        write(x, 0xBD, 0x30);
    }
    write(e, 0xC6, 0x03);  // additive, feedback 1
    write(fm.get(), 0xC6, 0x02);
    const auto out = generate(e, 3000);
    EXPECT_EQ(out, generate(fm.get(), 3000));
    EXPECT_NE(*std::max_element(out.begin(), out.end()), 0);

    // With the carrier silenced nothing reaches the output, although the modulator sounds.
    write(e, 0x43 + slotOffsetTable[6], 0x3F);
    write(e, 0x63 + slotOffsetTable[6], 0x00);
    write(e, 0xBD, 0x20);
    write(e, 0xBD, 0x30);
    for (int16_t v : generate(e, 1000)) {
        ASSERT_EQ(v, 0);
    }
    EXPECT_NE(e->channelTable[6].modulatorHistory[0], 0);
}

TEST_F(OplRhythm, SnareFollowsTheHiHatPhase) {
    write(e, 0x20 + slotOffsetTable[7], 0x21);  // hi-hat slot: multiple 1 (twice the base increment)
    write(e, 0x23 + slotOffsetTable[7], 0x24);  // snare slot: multiple 4, unused for its pitch
    write(e, 0xBD, 0x28);                  // only the snare keyed
    const int n = 44100;
    const auto out = generate(e, n);
    const uint32_t base = static_cast<uint32_t>(e->channelTable[7].baseInc);
    EXPECT_EQ(slot(7, 0).phasePos, n * 2 * slot(7, 0).phaseInc) << "the hi-hat phase runs unkeyed";
    EXPECT_EQ(slot(7, 1).phasePos, n * 8 * base);
    EXPECT_EQ(slot(8, 1).phasePos, n * 48 * static_cast<uint32_t>(e->channelTable[8].baseInc));
    const double hiHatPeriods = static_cast<double>(n) * 2 * slot(7, 0).phaseInc / (1 << 24);
    EXPECT_NEAR(risingCrossings(out), hiHatPeriods, 2.0);
}

TEST_F(OplRhythm, PhaseAdvancesUseEachSlotsOwnVibrato) {
    struct Case {
        int hiHatVibrato, snareVibrato, cymbalVibrato;
    };
    const Case cases[] = {{0x40, 0, 0}, {0, 0x40, 0}, {0, 0, 0x40}};
    for (const Case& c : cases) {
        auto x = test::makeEngine();
        for (int ch = 7; ch < 9; ++ch) {
            write(x.get(), 0xA0 + ch, 0x00);
            write(x.get(), 0xB0 + ch, 0x12);
        }
        write(x.get(), 0x20 + slotOffsetTable[7], c.hiHatVibrato | 0x01);
        write(x.get(), 0x23 + slotOffsetTable[7], c.snareVibrato | 0x01);
        write(x.get(), 0x23 + slotOffsetTable[8], c.cymbalVibrato | 0x01);
        write(x.get(), 0xBD, 0x20);
        const uint32_t n = 4000;
        generate(x.get(), static_cast<int>(n));
        const OplChannel* t = x->channelTable;
        const bool hh = t[7].slots[0].phasePos == n * 2 * t[7].slots[0].phaseInc;
        const bool sd = t[7].slots[1].phasePos == n * 8 * static_cast<uint32_t>(t[7].baseInc);
        const bool cy = t[8].slots[1].phasePos == n * 48 * static_cast<uint32_t>(t[8].baseInc);
        EXPECT_EQ(hh, c.hiHatVibrato == 0);
        EXPECT_EQ(sd, c.snareVibrato == 0);
        EXPECT_EQ(cy, c.cymbalVibrato == 0);
    }
}

TEST_F(OplRhythm, NoiseDrawsOneValuePerSampleInRhythmModeOnly) {
    auto drawsAfter = [](int skipped) {
        ProcessRandom::seed(99);
        for (int i = 0; i < skipped; ++i) {
            ProcessRandom::next();
        }
        return ProcessRandom::next();
    };
    ProcessRandom::seed(99);
    generate(e, 500);
    const uint32_t afterMelodic = ProcessRandom::next();
    EXPECT_EQ(afterMelodic, drawsAfter(0));
    write(e, 0xBD, 0x20);
    ProcessRandom::seed(99);
    generate(e, 500);
    const uint32_t afterRhythm = ProcessRandom::next();
    EXPECT_EQ(afterRhythm, drawsAfter(500));
}

}  // namespace
}  // namespace quorv
