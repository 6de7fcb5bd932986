/*
 * Checks the samples an FmChannel makes from its four operators, comparing them with an
 * independent model of the eight algorithms, with each other and with table entries. A test sets
 * the operator registers, calls prepare to refresh the values derived from them, keys operators on
 * and then draws samples through calc, calcLfo or calcBlock. The lookup tables and the two LFO
 * positions are static members of FmTables, shared by all channels, so the fixture builds the
 * tables before each test and the LFO tests set the positions themselves.
 */
#include "fm/FmChannel.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/IntegerOps.hpp"
#include "fm/FmTables.hpp"

namespace quorv {
namespace {

class FmChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        FmTables::initialize();
        FmTables::buildLfoWaves();
        FmTables::setRatio(256);
    }

    // Every operator jumps straight to a sustain at level 0 that then holds at level 1
    // (AR 31, SL 0, SR 0), with its own multiple and total level.
    static void configure(FmChannel& ch, uint32_t algorithm, uint32_t feedback) {
        // The multiples and total levels all differ, so operators wired in the wrong order or
        // place change the output instead of cancelling out.
        static const uint32_t mul[4] = {1, 2, 3, 5};
        static const uint32_t tl[4] = {0, 8, 4, 2};
        for (int i = 0; i < 4; ++i) {
            FmOperator& op = ch.operators[i];
            op.setDetuneMultiple(mul[i]);
            op.setTotalLevel(tl[i], false);
            op.setKeyScaleAttack(31);
            // Bit 7 of this value enables amplitude modulation; tests that want it write 0x80 to
            // an operator after this call.
            op.setAmDecay(0);
            op.setSustainRate(0);
            op.setSustainRelease(0x0F);
        }
        ch.setFNum(0x2000 | 0x300);
        ch.setFeedback(feedback);
        ch.setAlgorithm(algorithm);
    }

    // configure, then every operator keyed on.
    static void configureKeyed(FmChannel& ch, uint32_t algorithm, uint32_t feedback) {
        configure(ch, algorithm, feedback);
        ch.prepare();
        // One bit per operator, bit 0 for the first; 15 keys all four.
        ch.keyControl(15);
    }
};

// The channel output written out per algorithm from the operator diagrams: an arrow is a
// modulation input, a plus a sum.
struct ReferenceChannel {
    uint32_t phase[4] = {};
    uint32_t step[4] = {};
    int32_t egOut[4] = {};
    int32_t out0 = 0;
    int32_t out1 = 0;
    // Shifting a 32-bit value right by 31 leaves 0 or -1, which is practically no feedback. The
    // test replaces it with the table's entry.
    int32_t shift = 31;

    int32_t op(int k, int32_t modulation) {
        // The phase advances before it is read, so the first sample already lies one step into the
        // wave.
        phase[k] += step[k];
        // Bits 19 to 28 of the phase pick one of 1024 positions. A modulator output of 128 moves
        // the position by one (128 << 12 is 1 << 19), so a peak of 518528 moves it by 4051, nearly
        // four whole waves. The unsigned arithmetic wraps as the phase does.
        const uint32_t position = ((phase[k] + (static_cast<uint32_t>(modulation) << 12)) >> 19) & 1023;
        return FmTables::amplitudeTable[FmTables::logSineTable[position] + egOut[k]];
    }

    // Operators run in the order 1 to 4, so each one is modulated by outputs of the same sample;
    // feedback alone uses earlier ones.
    int32_t sample(int algorithm) {
        // Two peaks of 518528 shifted by 11 give 2123890688, which just fits in a signed 32-bit
        // value. The shift is done unsigned because the sum can be negative, and the cast back
        // makes the right shift keep the sign.
        const int32_t feedback = static_cast<int32_t>(static_cast<uint32_t>(out0 + out1) << 11) >> shift;
        // The history must move on before out0 is replaced, or both terms of the next feedback
        // would be the same sample.
        out1 = out0;
        phase[0] += step[0];
        const uint32_t position = ((phase[0] + static_cast<uint32_t>(feedback)) >> 19) & 1023;
        const int32_t o1 = FmTables::amplitudeTable[FmTables::logSineTable[position] + egOut[0]];
        out0 = o1;
        int32_t o2, o3, o4;
        switch (algorithm) {
        case 0: o2 = op(1, o1); o3 = op(2, o2); o4 = op(3, o3); return o4;
        case 1: o2 = op(1, 0); o3 = op(2, o1 + o2); o4 = op(3, o3); return o4;
        case 2: o2 = op(1, 0); o3 = op(2, o2); o4 = op(3, o1 + o3); return o4;
        case 3: o2 = op(1, o1); o3 = op(2, 0); o4 = op(3, o2 + o3); return o4;
        case 4: o2 = op(1, o1); o3 = op(2, 0); o4 = op(3, o3); return o2 + o4;
        case 5: o2 = op(1, o1); o3 = op(2, o1); o4 = op(3, o1); return o2 + o3 + o4;
        case 6: o2 = op(1, o1); o3 = op(2, 0); o4 = op(3, 0); return o2 + o3 + o4;
        default: o2 = op(1, 0); o3 = op(2, 0); o4 = op(3, 0); return o1 + o2 + o3 + o4;
        }
    }
};

TEST_F(FmChannelTest, AlgorithmsAndFeedbackMatchTheOperatorDiagrams) {
    for (uint32_t algorithm = 0; algorithm < 8; ++algorithm) {
        for (const uint32_t feedback : {0u, 3u, 7u}) {
            FmChannel ch;
            configure(ch, algorithm, feedback);
            // Nothing is keyed yet and the LFO is unused, so neither flag is set.
            EXPECT_EQ(ch.prepare(), 0u);
            ch.keyControl(15);
            ReferenceChannel ref;
            ref.shift = FmTables::feedbackShiftTable[feedback];
            for (int k = 0; k < 4; ++k) {
                // Read after prepare, which has worked out the step from the frequency and the
                // multiple.
                ref.step[k] = static_cast<uint32_t>(ch.operators[k].phaseStep);
                // Attenuation is the sustain's level 1 plus eight per total level step, doubled to
                // index the amplitude table: a total level of 8 gives 2 * (1 + 64) = 130.
                ref.egOut[k] = 2 * (1 + 8 * ch.operators[k].totalLevel);
            }
            for (int n = 0; n < 400; ++n) {
                ASSERT_EQ(ch.calc(), ref.sample(static_cast<int>(algorithm)))
                    << "algorithm " << algorithm << " feedback " << feedback << " sample " << n;
            }
        }
    }
}

TEST_F(FmChannelTest, CarriersPerAlgorithm) {
    // Only the carriers reach the output when a single operator sounds.
    const uint32_t carriers[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};
    for (uint32_t algorithm = 0; algorithm < 8; ++algorithm) {
        for (int k = 0; k < 4; ++k) {
            FmChannel ch;
            configure(ch, algorithm, 0);
            ch.prepare();
            ch.keyControl(1u << k);
            // Single samples may be 0 even for a carrier, so the whole run is searched for a
            // sound.
            bool heard = false;
            for (int n = 0; n < 200; ++n) {
                heard = heard || ch.calc() != 0;
            }
            // Bit k stands for operator k + 1, so 0xA means operators 2 and 4, the two that
            // algorithm 4 adds up. A lone modulator only bends the phase of silent operators and
            // is not heard.
            EXPECT_EQ(heard, ((carriers[algorithm] >> k) & 1) != 0) << algorithm << " " << k;
        }
    }
}

TEST_F(FmChannelTest, AlgorithmSevenSumsFourFullOperators) {
    FmChannel ch;
    ch.setAlgorithm(7);
    for (FmOperator& op : ch.operators) {
        op.setTotalLevel(0, false);
        op.setKeyScaleAttack(31);
        op.setSustainRelease(0x0F);
    }
    ch.setFNum(0x2000 | 0x300);
    ch.prepare();
    ch.keyControl(15);
    // All phases move together (same step): the peak is four times one operator's peak,
    // 4 * 518528 at level 1.
    int32_t peak = 0;
    for (int n = 0; n < 2000; ++n) {
        peak = std::max(peak, ch.calc());
    }
    // The sum, 2074112, must come through in full: the channel does not limit its output.
    EXPECT_EQ(peak, 4 * FmTables::amplitudeTable[2]);
}

TEST_F(FmChannelTest, SetAlgorithmClearsOnlyFeedbackHistory) {
    FmChannel ch;
    configure(ch, 0, 7);
    ch.prepare();
    ch.keyControl(15);
    for (int n = 0; n < 37; ++n) {
        ch.calc();
    }
    // Without a sound in the history, the checks for 0 below would pass even if nothing were
    // cleared.
    ASSERT_NE(ch.operators[0].out0, 0);
    uint32_t phases[4];
    for (int k = 0; k < 4; ++k) {
        phases[k] = ch.operators[k].phase;
    }
    ch.setAlgorithm(4);
    EXPECT_EQ(ch.operators[0].out0, 0);
    EXPECT_EQ(ch.operators[0].out1, 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ch.operators[k].phase, phases[k]);
    }
}

TEST_F(FmChannelTest, PrepareReportsSoundingAndLfoUse) {
    const struct {
        uint32_t sense;
        bool amOn;
        bool keyed;
        // Bit 0 says that an operator sounds, bit 1 that the LFO affects the channel. Pitch
        // sensitivity (the low three bits of sense) is enough for bit 1; amplitude sensitivity
        // (bits 4 and 5) also needs an operator with AM enabled, hence 1 for 0x30 without it and 3
        // with it.
        uint32_t flags;
    } cases[] = {
        {0x00, false, true, 1},  {0x01, false, true, 3},  {0x30, false, true, 1},
        {0x30, true, true, 3},   {0x10, true, false, 2},  {0x07, false, false, 2},
        {0xC0, true, true, 1},   // pan bits alone are no LFO use
    };
    for (const auto& c : cases) {
        FmChannel ch;
        configure(ch, 0, 0);
        if (c.amOn) {
            ch.operators[2].setAmDecay(0x80);
        }
        ch.setLfoSense(c.sense);
        if (c.keyed) {
            // Keyed before prepare, because the sounding flag reflects the operators' state at the
            // time of that call.
            ch.keyControl(1);
        }
        EXPECT_EQ(ch.prepare(), c.flags) << std::hex << c.sense << " " << c.amOn << " " << c.keyed;
        EXPECT_EQ(ch.pmRow, FmTables::lfoPmTable[c.sense & 7]);
    }
}

TEST_F(FmChannelTest, LfoPathWithZeroSensitivityMatchesPlainPath) {
    FmChannel plain;
    FmChannel lfo;
    for (FmChannel* ch : {&plain, &lfo}) {
        configureKeyed(*ch, 4, 5);
    }
    for (int n = 0; n < 300; ++n) {
        // Both positions move at different speeds, so a modulation that leaks through at zero
        // sensitivity would show as a difference from calc.
        FmTables::lfoPmPosition = (n * 7) & 0xFF;
        FmTables::lfoAmPosition = (n * 3) & 0xFF;
        ASSERT_EQ(lfo.calcLfo(), plain.calc()) << n;
    }
}

// A block stores or adds (wrapping) the samples that calc gives one by one, across the runs the
// block is worked through in, and returns its last sample.
TEST_F(FmChannelTest, BlocksStoreOrAddTheSamplesOfSingleCalls) {
    constexpr uint32_t kSamples = 600;
    for (const bool add : {false, true}) {
        FmChannel single;
        FmChannel block;
        for (FmChannel* ch : {&single, &block}) {
            configureKeyed(*ch, 5, 6);
        }
        std::vector<int32_t> out(kSamples + 1);
        for (uint32_t i = 0; i <= kSamples; ++i) {
            // The old contents start 255 below the largest int32_t and spread over the whole
            // range, so that adding samples overflows and the wrapping is really exercised.
            out[i] = static_cast<int32_t>(0x7FFFFF00u + i * 0x01000193u);
        }
        const std::vector<int32_t> before = out;
        // The buffer has one sample more than the block is asked for, to catch a write past its
        // end.
        const int32_t last = block.calcBlock<false>(out.data(), kSamples, add, nullptr, nullptr);
        int32_t expectedLast = 0;
        for (uint32_t i = 0; i < kSamples; ++i) {
            expectedLast = single.calc();
            const int32_t expected = add ? wrapAdd(before[i], expectedLast) : expectedLast;
            ASSERT_EQ(out[i], expected) << "add " << add << ", sample " << i;
        }
        // The result is the channel's own last sample, not the sum stored in the buffer when
        // adding.
        EXPECT_EQ(last, expectedLast);
        EXPECT_NE(last, 0);
        EXPECT_EQ(out[kSamples], before[kSamples]) << "a sample past the block";
    }
}

TEST_F(FmChannelTest, LfoPitchAndAmplitudeModulation) {
    // PMS 7 at the top of the pitch wave speeds every phase up by (step >> 11) * 1531 >> 5.
    FmChannel ch;
    configure(ch, 7, 0);
    // 0x37 combines pitch sensitivity 7 in the low bits with amplitude sensitivity 3 in bits 4 and
    // 5.
    ch.setLfoSense(0x37);
    ch.operators[3].setAmDecay(0x80);
    ASSERT_EQ(ch.prepare(), 2u);
    ch.keyControl(15);
    FmTables::lfoPmPosition = 255;
    FmTables::lfoAmPosition = 255;
    const FmOperator& op4 = ch.operators[3];
    const uint32_t step = static_cast<uint32_t>(op4.phaseStep);
    // Taken after the key-on, so that the difference covers exactly one calcLfo call.
    const uint32_t before = op4.phase;
    ch.calcLfo();
    // The increase is about 1531 / 65536, or 2.3 percent. Shifting by 11 before multiplying keeps
    // the product within 32 bits but drops the step's low bits, so the expected value must shift
    // in the same order.
    EXPECT_EQ(op4.phase - before, step + (((step >> 11) * 1531) >> 5));
    // Only the AM-enabled operator carries the amplitude offset (AMS 3, position 255: 254).
    EXPECT_EQ(op4.amTable[255], 254);
    EXPECT_EQ(ch.operators[0].amTable[255], 0);
}

}  // namespace
}  // namespace quorv
