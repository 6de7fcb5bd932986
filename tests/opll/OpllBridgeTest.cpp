#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "common/ProcessRandom.hpp"
#include "fmopl/OplSharedTables.hpp"
#include "fmopl/OplTestEngine.hpp"
#include "opll/OpllBridge.hpp"

namespace quorv {
namespace {

std::vector<unsigned char> bridgeBytes(const OpllBridge& b) {
    std::vector<unsigned char> bytes;
    auto add = [&](const void* p, size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), c, c + n);
    };
    add(b.channelRegs, sizeof(b.channelRegs));
    add(b.patchTable, sizeof(b.patchTable));
    add(&b.rhythmControl, 1);
    return bytes;
}

class OpllBridgeTest : public ::testing::Test {
protected:
    OpllBridge bridge;
    void SetUp() override {
        bridge.init(ClockHz{3579533}, RateHz{44100});
        ASSERT_NE(bridge.engine, nullptr);
    }
    void write(uint8_t address, uint8_t data) {
        bridge.writeAddress(address);
        bridge.writeData(data);
    }
    // frames of 735 pairs, as the player renders them
    std::vector<int16_t> render(int frames, uint32_t pairs = 735) {
        std::vector<int16_t> out;
        std::vector<int16_t> frame(2 * pairs);
        for (int f = 0; f < frames; ++f) {
            bridge.render(frame.data(), pairs);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    }
    OplChannel& channel(int c) { return bridge.engine->channelTable[c]; }
    OplSlot& slot(int c, int s) { return bridge.engine->channelTable[c].slots[s]; }
    // A sustained sine on the user instrument: carrier multiple 1, silent modulator.
    void setupUserSine(int carrierMultiple = 1) {
        const uint8_t user[8] = {0x20, static_cast<uint8_t>(0x20 | carrierMultiple), 0x3F, 0x00, 0x00, 0xF0, 0x00, 0x0F};
        for (int i = 0; i < 8; ++i) {
            write(static_cast<uint8_t>(i), user[i]);
        }
    }
};

TEST_F(OpllBridgeTest, ResetState) {
    const OpllBridge& b = bridge;
    for (uint8_t v : b.patchTable[0].bytes) {
        EXPECT_EQ(v, 0);
    }
    EXPECT_EQ(b.latchedAddress, 0);
    EXPECT_EQ(b.rhythmControl, 0);
    for (int c = 0; c < 9; ++c) {
        const OpllChannelRegs& r = b.channelRegs[c];
        EXPECT_EQ(r.fnumLow | r.blockKey | r.instVol | r.modKsl | r.carKsl, 0);
        EXPECT_EQ(r.modLevelCode, 128);
        EXPECT_EQ(r.carLevelCode, 128);
        EXPECT_EQ(channel(c).keyOn, 0);
        EXPECT_EQ(slot(c, 1).multiplier, 1);
    }
    EXPECT_NE(b.engine->waveSelectEnabled, 0);
    for (int16_t v : render(3)) {
        ASSERT_EQ(v, 0);
    }

    // A reset in the middle of notes and drums returns to silence and the same register state.
    OpllBridge fresh;
    fresh.init(ClockHz{3579533}, RateHz{44100});
    write(0x30, 0x30);
    write(0x10, 0x80);
    write(0x20, 0x1C);
    write(0x0E, 0x3F);
    write(0x37, 0x00);
    render(2);
    write(0x03, 0x55);
    bridge.reset();
    EXPECT_EQ(bridgeBytes(bridge), bridgeBytes(fresh));
    for (int16_t v : render(3)) {
        ASSERT_EQ(v, 0);
    }
}

TEST_F(OpllBridgeTest, AddressBitsSixAndSevenAreIgnored) {
    write(0x70, 0x35);
    EXPECT_EQ(bridge.channelRegs[0].instVol, 0x35);
    write(0x4E, 0x20);
    EXPECT_EQ(bridge.rhythmControl, 0x20);
    EXPECT_EQ(bridge.engine->rhythmReg, 0x20);
    write(0xD1, 0x44);
    EXPECT_EQ(bridge.channelRegs[1].fnumLow, 0x44);
}

TEST_F(OpllBridgeTest, RegistersWithoutAFunctionAreIgnored) {
    std::vector<int> ignored = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0F};
    for (int a = 0x19; a <= 0x1F; ++a) {
        ignored.push_back(a);
        ignored.push_back(a + 0x10);
        ignored.push_back(a + 0x20);
    }
    for (int a : ignored) {
        const auto engineBefore = test::snapshot(bridge.engine);
        const auto before = bridgeBytes(bridge);
        write(static_cast<uint8_t>(a), 0xFF);
        EXPECT_EQ(test::snapshot(bridge.engine), engineBefore) << std::hex << a;
        EXPECT_EQ(bridgeBytes(bridge), before) << std::hex << a;
    }
}

TEST_F(OpllBridgeTest, DataBeforeAnyAddressGoesToRegisterZero) {
    bridge.writeData(0x5A);
    EXPECT_EQ(bridge.patchTable[0].bytes[0], 0x5A);
}

TEST_F(OpllBridgeTest, UserInstrumentChangesAtTheNextInstrumentWrite) {
    write(0x01, 0x0F);  // carrier multiple 15
    EXPECT_EQ(slot(0, 1).multiplier, 1);
    write(0x30, 0x00);
    EXPECT_EQ(slot(0, 1).multiplier, 30);
    EXPECT_EQ(slot(1, 1).multiplier, 1) << "other channels keep their copy";
}

TEST_F(OpllBridgeTest, LevelCodesAndClamps) {
    struct Case {
        uint8_t instVol;
        int carrierLevel;
    };
    const Case cases[] = {
        {0x3F, 60},  // patch 3, no adjust: volume 15 is 45 dB
        {0x40, 0},   // patch 4, adjust -2: clamped at 0
        {0x41, 2},
        {0x10, 4},   // patch 1, adjust +4
        {0x1F, 63},  // 4 + 60 clamps at 63
    };
    for (const Case& c : cases) {
        write(0x32, c.instVol);
        EXPECT_EQ(slot(2, 1).totalLevel, c.carrierLevel * 32) << std::hex << int(c.instVol);
    }
    // Patch 3: modulator KSL 2 and TL 0x19; carrier KSL 0.
    write(0x32, 0x30);
    EXPECT_EQ(slot(2, 0).totalLevel, 0x19 * 32);
    EXPECT_EQ(slot(2, 0).levelKeyShift, 1);
    EXPECT_EQ(slot(2, 1).levelKeyShift, 3);

    // A modulator adjust that takes level + adjust past the byte wraps to level 0.
    bridge.patchTable[0].bytes[8] = 0x7F;
    struct ModCase {
        uint8_t tl;
        int level;
    };
    for (const ModCase& m : {ModCase{0, 63}, ModCase{1, 0}, ModCase{0x3F, 0}}) {
        write(0x02, m.tl);
        write(0x30, 0x00);
        EXPECT_EQ(slot(0, 0).totalLevel, m.level * 32) << int(m.tl);
    }
    EXPECT_EQ(OpllBridge::levelClamp(127), 0);
    EXPECT_EQ(OpllBridge::levelClamp(128), 0);
    EXPECT_EQ(OpllBridge::levelClamp(191), 63);
    EXPECT_EQ(OpllBridge::levelClamp(192), 63);
    EXPECT_EQ(OpllBridge::levelClamp(300), 63);
}

TEST_F(OpllBridgeTest, RhythmModeEdges) {
    // Melodic notes on channels 6-8, then rhythm mode on: drum patches, notes keyed off.
    for (int c = 6; c < 9; ++c) {
        write(static_cast<uint8_t>(0x30 + c), 0x10);
        write(static_cast<uint8_t>(0x20 + c), 0x1A);
        ASSERT_EQ(channel(c).keyOn, 1);
    }
    write(0x36, 0x05);
    write(0x37, 0x53);  // hi-hat volume 5, snare 3
    write(0x0E, 0x20);
    for (int c = 6; c < 9; ++c) {
        EXPECT_EQ(channel(c).keyOn, 0) << c;
    }
    EXPECT_EQ(slot(6, 0).multiplier, opMultipleTable[1]);  // patch 16 byte 0: 0x21
    EXPECT_EQ(slot(8, 0).multiplier, opMultipleTable[5]);  // patch 18 byte 0: 0x05
    EXPECT_EQ(slot(6, 1).totalLevel, 5 * 4 * 32);
    EXPECT_EQ(slot(7, 0).totalLevel, 5 * 4 * 32);
    EXPECT_EQ(slot(7, 1).totalLevel, 3 * 4 * 32);

    // Bit 5 again: the drum keys reach the engine, nothing is reloaded or re-levelled.
    slot(6, 0).multiplier = 99;
    slot(7, 1).totalLevel = 77;
    write(0x0E, 0x38);
    EXPECT_EQ(bridge.engine->rhythmReg, 0x38);
    EXPECT_EQ(slot(6, 0).multiplier, 99);
    EXPECT_EQ(slot(7, 1).totalLevel, 77);
    EXPECT_EQ(slot(6, 0).egPhase, OplEgPhase::Attack);

    // Level writes in rhythm mode keep the drum patch.
    write(0x36, 0x12);
    EXPECT_EQ(slot(6, 0).multiplier, 99);
    EXPECT_EQ(slot(6, 1).totalLevel, 2 * 4 * 32);

    // The key bit of 0x26 is masked; its sustain bit reaches the bass-drum carrier.
    write(0x26, 0x30);
    EXPECT_EQ(channel(6).keyOn, 0);
    EXPECT_NE(slot(6, 1).sustainOn, 0);

    // Off: the drum patches stay until the instrument register is written; keys return.
    write(0x0E, 0x00);
    EXPECT_EQ(slot(6, 0).multiplier, 99);
    write(0x26, 0x10);
    EXPECT_EQ(channel(6).keyOn, 1);
    write(0x36, 0x10);
    EXPECT_EQ(slot(6, 0).multiplier, opMultipleTable[1]);  // patch 1 byte 0: 0x71
    EXPECT_EQ(slot(6, 0).totalLevel, 0x18 * 32);

    // On again: the off-to-on edge reloads.
    write(0x0E, 0x20);
    EXPECT_EQ(slot(6, 0).totalLevel, 0);
    EXPECT_EQ(slot(6, 1).waveform, 0);
}

// A driver's retrigger: each hit writes 0x0E twice in one frame, the drum's bit with rhythm mode
// off, then with it on. A drum sounds while rhythm mode is on and its bit is set, so every pair
// restarts the drum, whichever drum it is.
TEST_F(OpllBridgeTest, DrumRetriggeredByRhythmModeOffThenOn) {
    struct Drum {
        const char* name;
        uint8_t bit;
        int channel, slot;
    };
    const Drum drums[] = {
        {"bass drum", 0x10, 6, 1}, {"snare drum", 0x08, 7, 1}, {"tom-tom", 0x04, 8, 0},
        {"top cymbal", 0x02, 8, 1}, {"hi-hat", 0x01, 7, 0},
    };
    for (const Drum& d : drums) {
        ProcessRandom::seed(1);
        bridge.reset();
        // The drum channels' pitches, then rhythm mode on with every drum at full volume.
        const uint8_t pitch[][3] = {{0x16, 0x26, 0x05}, {0x17, 0x27, 0x05}, {0x18, 0x28, 0x01}};
        for (const auto& p : pitch) {
            write(p[0], 0x20);
            write(p[1], p[2]);
        }
        write(0x0E, 0x20);
        double firstEnergy = 0;
        for (int hit = 0; hit < 5; ++hit) {
            write(0x0E, d.bit);
            write(0x0E, static_cast<uint8_t>(0x20 | d.bit));
            ASSERT_EQ(slot(d.channel, d.slot).egPhase, OplEgPhase::Attack) << d.name << " hit " << hit;
            const auto window = render(7);
            EXPECT_NE(slot(d.channel, d.slot).egPhase, OplEgPhase::Attack)
                << d.name << ": the attack is over before the next hit, which restarts it";
            double energy = 0;
            for (size_t i = 0; i < window.size(); i += 2) {
                energy += static_cast<double>(window[i]) * window[i];
            }
            if (hit == 0) {
                firstEnergy = energy;
                // An RMS above 300 over the window's 5145 samples.
                EXPECT_GT(energy, 300.0 * 300.0 * 5145) << d.name;
            }
            EXPECT_GT(energy, firstEnergy / 2) << d.name << " hit " << hit;
        }
    }
}

// Rhythm mode off releases every sounding drum, drum bits written while it is off are not held,
// and switching it on keys the drums whose bits are set at that moment.
TEST_F(OpllBridgeTest, RhythmModeOffReleasesTheDrums) {
    struct DrumSlot {
        int channel, slot;
        uint8_t bit;
    };
    const DrumSlot drumSlots[] = {{6, 0, 0x10}, {6, 1, 0x10}, {7, 0, 0x01}, {7, 1, 0x08}, {8, 0, 0x04}, {8, 1, 0x02}};
    write(0x0E, 0x20);
    write(0x0E, 0x3F);
    render(1);
    for (const DrumSlot& s : drumSlots) {
        ASSERT_NE(slot(s.channel, s.slot).egPhase, OplEgPhase::Release) << s.channel << " " << s.slot;
    }
    write(0x0E, 0x1F);
    EXPECT_EQ(bridge.rhythmControl, 0x1F);
    EXPECT_EQ(bridge.engine->rhythmReg, 0x00);
    for (const DrumSlot& s : drumSlots) {
        EXPECT_EQ(slot(s.channel, s.slot).egPhase, OplEgPhase::Release) << s.channel << " " << s.slot;
    }
    write(0x0E, 0x04);
    EXPECT_EQ(bridge.engine->rhythmReg, 0x00);
    write(0x0E, 0x24);
    EXPECT_EQ(bridge.engine->rhythmReg, 0x24);
    for (const DrumSlot& s : drumSlots) {
        const OplEgPhase want = s.bit == 0x04 ? OplEgPhase::Attack : OplEgPhase::Release;
        EXPECT_EQ(slot(s.channel, s.slot).egPhase, want) << s.channel << " " << s.slot;
    }
}

TEST_F(OpllBridgeTest, PatchRegistersReachTheEngine) {
    write(0x30, 0x20);  // patch 2: 13 61 22 0D B2 F3 13 F7
    EXPECT_EQ(slot(0, 0).multiplier, opMultipleTable[3]);
    EXPECT_EQ(slot(0, 0).rateKeyShift, 0);
    EXPECT_EQ(slot(0, 1).vibratoOn, 0x40);
    EXPECT_EQ(slot(0, 1).sustainedType, 1);
    EXPECT_EQ(slot(0, 0).attackRow, bridge.engine->attackRateTable + 0xB * 4);
    EXPECT_EQ(slot(0, 0).decayRow, bridge.engine->decayRateTable + 2 * 4);
    EXPECT_EQ(slot(0, 0).sustainLevel, opSustainLevelTable[1]);
    EXPECT_EQ(slot(0, 1).releaseRow, bridge.engine->decayRateTable + 7 * 4);
    EXPECT_EQ(slot(0, 0).waveform, 1);  // byte 3 bit 3
    EXPECT_EQ(slot(0, 1).waveform, 0);
    EXPECT_EQ(channel(0).feedbackShift, 9 - 5);
    EXPECT_EQ(channel(0).additive, 0);
    EXPECT_EQ(slot(0, 0).totalLevel, 0x22 * 32);
}

TEST_F(OpllBridgeTest, FrequencyTranslation) {
    write(0x13, 0xA5);
    write(0x23, 0x3B);  // sustain, key, block 5, F-number bit 8
    const OplChannel& c = channel(3);
    EXPECT_EQ(c.frequencyReg, (5 << 10) | (0x1A5 * 2));
    EXPECT_EQ(c.keyOn, 1);
    EXPECT_NE(c.slots[1].sustainOn, 0);
    EXPECT_EQ(c.slots[0].sustainOn, 0);
}

TEST_F(OpllBridgeTest, RenderSpreadsMonoSamplesIntoEqualPairs) {
    OpllBridge twin;
    twin.init(ClockHz{3579533}, RateHz{44100});
    for (OpllBridge* b : {&bridge, &twin}) {
        b->writeAddress(0x30);
        b->writeData(0x50);
        b->writeAddress(0x10);
        b->writeData(0xC0);
        b->writeAddress(0x20);
        b->writeData(0x19);
    }
    for (uint32_t count : {735u, 1u, 3u}) {
        std::vector<int16_t> pairs(2 * count, 1234);
        bridge.render(pairs.data(), count);
        std::vector<int16_t> mono(count);
        twin.engine->generate(mono.data(), static_cast<int>(count));
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(pairs[2 * i], mono[i]) << count << " " << i;
            ASSERT_EQ(pairs[2 * i + 1], mono[i]) << count << " " << i;
        }
        EXPECT_NE(*std::max_element(pairs.begin(), pairs.end()), 1234);
    }
}

// Random YM2413 traffic (every register, rhythm mode switched on and off, the user instrument)
// between renders of random length; each render's pairs are equal on both sides. The hash of the
// mono samples was checked against a separate, plainly written model of the bridge and engine,
// sample for sample. Since rhythm mode off releases the drums and holds no drum bits, it was
// checked equal to that bridge fed the same traffic with every rhythm-off write of 0x0E replaced
// by 0x20 (when rhythm mode was on) and then 0x00.
TEST_F(OpllBridgeTest, RandomRegisterTrafficIsPinned) {
    ProcessRandom::seed(1);
    test::ScriptRandom script{7};
    std::vector<int16_t> mono;
    for (int step = 0; step < 3000; ++step) {
        const uint32_t r = script.next();
        if (r % 16 == 0) {
            const uint32_t count = script.next() % 800 + 1;
            std::vector<int16_t> pairs(2 * count);
            bridge.render(pairs.data(), count);
            for (uint32_t i = 0; i < count; ++i) {
                ASSERT_EQ(pairs[2 * i], pairs[2 * i + 1]);
                mono.push_back(pairs[2 * i]);
            }
        } else {
            const uint8_t address = r % 16 == 1 ? 0x0E : static_cast<uint8_t>(script.next() & 0x3F);
            write(address, static_cast<uint8_t>(script.next()));
        }
    }
    ASSERT_EQ(mono.size(), 70020u);
    EXPECT_EQ(test::pcmHash(mono), 0xe28cf466d51370daull) << std::hex << test::pcmHash(mono);
}

// A reset that finds the state a reset left does nothing; that is exact only if a second full
// reset would leave every byte of the bridge and its engine as the first left them, whatever
// came before the first: random traffic and renders, then both resets, compared byte for byte.
TEST_F(OpllBridgeTest, ASecondResetChangesNoByte) {
    const auto wholeBytes = [](const OpllBridge& b) {
        std::vector<unsigned char> bytes(sizeof b + sizeof(OplEngine));
        std::memcpy(bytes.data(), &b, sizeof b);
        std::memcpy(bytes.data() + sizeof b, b.engine, sizeof(OplEngine));
        return bytes;
    };
    test::ScriptRandom script{11};
    for (int round = 0; round < 40; ++round) {
        for (int step = 0; step < 60; ++step) {
            const uint32_t r = script.next();
            if (r % 8 == 0) {
                std::vector<int16_t> pairs(2 * 300);
                bridge.render(pairs.data(), script.next() % 300 + 1);
            } else {
                write(r % 8 == 1 ? 0x0E : static_cast<uint8_t>(script.next() & 0x3F), static_cast<uint8_t>(script.next()));
            }
        }
        bridge.writeAddress(static_cast<uint8_t>(script.next()));
        bridge.reset();
        ASSERT_TRUE(bridge.resetHolds);
        const auto once = wholeBytes(bridge);
        bridge.resetHolds = false;
        bridge.reset();
        ASSERT_EQ(wholeBytes(bridge), once) << "round " << round;
    }
    // Whatever the bridge takes after a reset makes the next reset a full one.
    const std::function<void()> actions[] = {
        [&] { bridge.writeAddress(0x30); },
        [&] { write(0x30, 0x30); },
        [&] { render(1); },
    };
    for (const auto& action : actions) {
        bridge.reset();
        action();
        bridge.reset();
        const auto held = wholeBytes(bridge);
        bridge.resetHolds = false;
        bridge.reset();
        EXPECT_EQ(wholeBytes(bridge), held);
    }
}

TEST(OpllBridgeWithoutEngine, StaysUsableAndSilent) {
    ASSERT_EQ(OplSharedTables::referenceCount, 0);
    OpllBridge bridge;
    OplSharedTables::failAllocation(1);
    bridge.init(ClockHz{3579533}, RateHz{44100});
    ASSERT_EQ(bridge.engine, nullptr);
    EXPECT_EQ(OplSharedTables::referenceCount, 0);
    bridge.writeAddress(0x30);
    EXPECT_EQ(bridge.latchedAddress, 0x30);
    bridge.writeData(0x44);
    EXPECT_EQ(bridge.channelRegs[0].instVol, 0);
    bridge.writeAddress(0x00);
    bridge.writeData(0x44);
    EXPECT_EQ(bridge.patchTable[0].bytes[0], 0);
    bridge.writeAddress(0x0E);
    bridge.writeData(0x31);
    EXPECT_EQ(bridge.rhythmControl, 0);
    bridge.writeAddress(0x31);
    bridge.reset();
    EXPECT_EQ(bridge.latchedAddress, 0x31) << "a reset without an engine does nothing";
    std::vector<int16_t> buffer(2 * 735, 321);
    bridge.render(buffer.data(), 735);
    for (int16_t v : buffer) {
        ASSERT_EQ(v, 321);
    }
    bridge.release();

    // The failure is not sticky: the next song gets an engine.
    OpllBridge next;
    next.init(ClockHz{3579533}, RateHz{44100});
    EXPECT_NE(next.engine, nullptr);
}

TEST_F(OpllBridgeTest, NotePeriodFollowsFnumberBlockAndMultiple) {
    // YM2413 frequency: F-number * (clock / 72) * 2^(block - 1) / 2^18 * multiple.
    struct Case {
        int fnum, block, multiple;
    };
    const Case cases[] = {{288, 4, 1}, {288, 5, 1}, {144, 4, 2}, {400, 3, 3}};
    for (const Case& c : cases) {
        bridge.reset();
        setupUserSine(c.multiple);
        write(0x30, 0x00);
        write(0x10, static_cast<uint8_t>(c.fnum & 0xFF));
        write(0x20, static_cast<uint8_t>(0x10 | (c.block << 1) | (c.fnum >> 8)));
        const auto second = render(60);  // one second
        const double hz = c.fnum * (3579533.0 / 72) * (1 << c.block) / 2 / (1 << 18) * c.multiple;
        EXPECT_NEAR(test::risingCrossings(second, 2), hz, 1.5) << c.fnum << " " << c.block << " " << c.multiple;
        // 7 bits of phase: 128 positions, of which 0 and 1024 read 0 and the rest pair up by
        // symmetry into 32 magnitudes per half-wave; the two next to the peak both truncate to
        // 0 attenuation, leaving 31 per half-wave and 63 values in all (an 11-bit phase gives
        // hundreds).
        std::set<int16_t> values;
        for (size_t i = 0; i < second.size(); i += 2) {
            values.insert(second[i]);
        }
        EXPECT_EQ(values.size(), 63u) << c.fnum;
    }
}

}  // namespace
}  // namespace quorv
