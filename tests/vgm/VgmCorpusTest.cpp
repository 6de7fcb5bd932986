// The VGM corpus read by the format's pieces: every song's header, commands, chips and tags, as
// its README and its lengths (checked against the times the README gives) say.
#include <gtest/gtest.h>

#include "VgmTestFiles.hpp"
#include "vgm/Gd3Tags.hpp"
#include "vgm/Gzip.hpp"
#include "vgm/VgmChipReport.hpp"
#include "vgm/VgmScan.hpp"

namespace quorv {
namespace {

// What one song must read as. psg, opll and fm stand for the report's chips 0, 1 and 2, and
// lengths are in samples at VGM's 44100 a second: 117786 is about 2.7 seconds.
struct CorpusSong {
    const char* name;
    uint32_t version;
    bool psg, opll, fm;
    // 0 when the song has no PSG to play.
    uint32_t psgClock;
    const char* unplayed;
    uint16_t noiseMask;
    uint8_t noiseWidth;
    uint64_t samples;      // the commands' waits
    uint64_t loopSamples;  // 0: no loop
    // The size of bank 0 alone.
    size_t bankBytes;
    const char* title;
};

const CorpusSong corpusTable[] = {
    {"Stephane-D_SMetroid_Crateria_Surface.vgm", 0x160, true, false, true, 3579545, "", 9, 16, 4727520,
     4727520, 1144062, ""},
    {"Stephane-D_bad_apple_pcm.vgm", 0x160, true, false, true, 3579545, "", 9, 16, 9560361, 0, 29779,
     "Bad Apple!!"},
    {"Stephane-D_fatality.vgm", 0x150, true, false, true, 3579545, "", 9, 16, 117786, 0, 0,
     "Fatality Part 1"},
    {"Stephane-D_midnight.vgm", 0x160, true, false, true, 3579545, "", 9, 16, 3863160, 3548580, 0, ""},
    {"Stephane-D_roadrash.vgm", 0x150, false, false, true, 0, "", 9, 16, 8581576, 8561286, 0,
     "Pacific Coast"},
    {"Stephane-D_shinobi01.vgm", 0x150, true, false, true, 3579545, "", 9, 16, 2069760, 1988175, 0, ""},
    {"Stephane-D_shinobi01.vgz", 0x150, true, false, true, 3579545, "", 9, 16, 2069760, 1988175, 0, ""},
    {"Stephane-D_sonic2Emerald.vgm", 0x150, true, false, true, 3579545, "", 9, 16, 1981734, 1828705, 11999,
     "Emerald Hill Zone"},
    {"Stephane-D_sor2.vgm", 0x160, true, false, true, 3579545, "", 9, 16, 4609920, 3951360, 15374, ""},
    {"aoineko-fr_mm_deva_08.vgm", 0x150, false, true, false, 0, "", 0, 0, 3649411, 3626750, 0, "Boss Theme"},
    {"aoineko-fr_mm_ff_03.vgm", 0x151, false, true, false, 0, "AY8910", 0, 0, 757962, 752612, 0,
     "Corneria Castle"},
    {"aoineko-fr_psg_metalgear_03.vgm", 0x151, false, false, false, 0, "AY8910", 9, 16, 4417755, 4068272, 0,
     "Theme of Tara"},
    {"bitshifters_BonusZone.vgm", 0x151, true, false, false, 4000000, "", 3, 15, 7008372, 0, 0, "Bonus Zone"},
    {"bitshifters_BotB_20609_Jredd_-_PSG_Strut.vgm", 0x151, true, false, false, 4000000, "", 3, 15, 2369052,
     0, 0, "BotB 20609 Jredd - PSG Strut.vgm"},
};

TEST(VgmCorpus, EverySongReadsAsItsReadmeSays) {
    // Read once for two uses: it shows whether the corpus is there at all, and it is what the
    // packed song must unpack to.
    const std::vector<uint8_t> plainShinobi =
        test::readBytes(test::vgmCorpusDir() + "/Stephane-D_shinobi01.vgm");
    if (plainShinobi.empty()) GTEST_SKIP() << "no VGM corpus at " << test::vgmCorpusDir();
    for (const CorpusSong& song : corpusTable) {
        SCOPED_TRACE(song.name);
        std::vector<uint8_t> file = test::readBytes(test::vgmCorpusDir() + "/" + song.name);
        // Once the corpus is known to be there, a missing song is a failure and not a skip. A
        // failed ASSERT ends the whole test, so the songs after it go unchecked.
        ASSERT_FALSE(file.empty());
        // From here on a packed song is handled as its plain bytes. The comparison is made for any
        // gzip file in the table, so a .vgz of another song would need its own plain copy to be
        // compared with.
        if (isGzip(file.data(), file.size())) {
            const GzipResult r = unpackGzip(file.data(), file.size());
            ASSERT_EQ(r.error, GzipError::None);
            file.assign(r.bytes.get(), r.bytes.get() + r.size);
            EXPECT_EQ(file, plainShinobi);
        }
        VgmHeader h;
        ASSERT_EQ(VgmHeader::parse(file.data(), file.size(), h), VgmHeaderError::None);
        EXPECT_EQ(h.version, song.version);
        EXPECT_EQ(h.noiseMask, song.noiseMask);
        EXPECT_EQ(h.noiseWidth, song.noiseWidth);
        // New for each song, since blocks append to a bank and the sizes would add up from song to
        // song.
        PcmBanks banks;
        const VgmScan scan = VgmScan::walk(file.data(), file.size(), h, banks);
        // The walk must stop at the song's own end command, not at a damaged command or the end of
        // the file; the sample counts below cover the whole song only then.
        EXPECT_EQ(scan.endReason, VgmEnd::EndCommand);
        EXPECT_EQ(scan.totalSamples, song.samples);
        EXPECT_EQ(scan.loopSamples(), song.loopSamples);
        // The scan gives a loop offset of 0 for a song without a loop, and the header's offset for
        // one that loops.
        EXPECT_EQ(scan.loopOffset, song.loopSamples != 0 ? h.loopOffset : 0u);
        EXPECT_EQ(banks.bank(0).size(), song.bankBytes);
        const VgmChipReport report = VgmChipReport::make(h, scan, nullptr);
        EXPECT_EQ(report.played[0], song.psg);
        EXPECT_EQ(report.played[1], song.opll);
        EXPECT_EQ(report.played[2], song.fm);
        EXPECT_EQ(report.clockHz[0], song.psgClock);
        EXPECT_EQ(report.unplayedNames(), song.unplayed);
        // A chip named as unplayed must have been sent something, so a header that merely states a
        // clock for an unused chip would show up here.
        for (const UnplayedChip& chip : report.unplayed) {
            EXPECT_GT(chip.commands, 0u) << chip.name;
        }
        const Gd3Tags tags = Gd3Tags::parse(file.data(), file.size(), h.gd3Offset);
        // An empty title in the table covers both a song with no tag block and one whose title
        // texts are empty.
        EXPECT_EQ(tags.preferred(Gd3Field::Title), song.title);
    }
}

}  // namespace
}  // namespace quorv
