/*
 * Builds songs in memory with VgmWriter and loads them into a VgmImage, from plain bytes, gzip
 * bytes or a buffer handed over. Successful loads are judged by the image's bytes, scan and tags,
 * refused ones by the error code and its text.
 */
#include "vgm/VgmImage.hpp"

#include <gtest/gtest.h>

#include "vgm/VgmWriter.hpp"

namespace quorv {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(VgmImage, LoadsPlainAndPackedAlike) {
    const Bytes plain = VgmWriter().psg(0x9F).wait(100).gd3({"Title"}).bytes();
    VgmImage a, b;
    ASSERT_EQ(loadVgmImage(plain.data(), plain.size(), a), VgmLoadError::None);
    const Bytes packed = gzipBytes(plain);
    // A failed load must stop the test here, because the byte range below is built from b's
    // pointer and size.
    ASSERT_EQ(loadVgmImage(packed.data(), packed.size(), b), VgmLoadError::None);
    EXPECT_FALSE(a.packed);
    EXPECT_TRUE(b.packed);
    EXPECT_EQ(Bytes(b.bytes.get(), b.bytes.get() + b.size), plain);
    EXPECT_EQ(b.scan.totalSamples, 100u);
    EXPECT_EQ(b.tags[Gd3Field::Title], "Title");
    EXPECT_TRUE(looksLikeVgm(plain.data(), plain.size()));
    EXPECT_TRUE(looksLikeVgm(packed.data(), packed.size()));
    // These bytes start with neither the VGM mark nor gzip's 1F 8B.
    const Bytes gym = {0x03, 0x9F, 0x00, 0x00};
    EXPECT_FALSE(looksLikeVgm(gym.data(), gym.size()));
}

TEST(VgmImage, RefusalsSayWhy) {
    const Bytes song = VgmWriter().psg(0x9F).wait(10).bytes();
    Bytes bomb = gzipBytes(Bytes(65u << 20, 0));  // 65 MiB of zeros in about 64 KB
    Bytes corrupt = gzipBytes(song);
    // A flip in the middle leaves the gzip mark at the front intact, so the failure comes from
    // unpacking.
    corrupt[corrupt.size() / 2] ^= 0xFF;
    struct Case {
        const char* what;
        Bytes file;
        VgmLoadError error;
        const char* reason;
    };
    // Some cases also pin which check answers first: five unpacked bytes are shorter than a header
    // yet give NotVgm, and the zeros hold no song yet give GzipTooLarge.
    const Case cases[] = {
        {"header cut", Bytes(song.begin(), song.begin() + 0x30), VgmLoadError::TooShort,
         "not a VGM song: the header is cut short"},
        {"packed header cut", gzipBytes(Bytes(song.begin(), song.begin() + 0x30)), VgmLoadError::TooShort,
         "not a VGM song: the header is cut short"},
        {"gzip of something else", gzipBytes({1, 2, 3, 4, 5}), VgmLoadError::NotVgm,
         "not a VGM song: the gzip file holds no VGM song"},
        {"corrupt", corrupt, VgmLoadError::GzipCorrupt, "not a VGZ song: the gzip data is damaged"},
        {"bomb", bomb, VgmLoadError::GzipTooLarge, "not a VGZ song: it unpacks to more than 64 MiB"},
        {"AY8910 only",
         VgmWriter()
             .clock(VgmChip::Sn76489, 0)
             .clock(VgmChip::Ym2612, 0)
             .clock(vgmchip::kAy8910, 1789772)
             .wait(10)
             .bytes(),
         VgmLoadError::NoPlayedChip, "uses only chips quorv does not play: AY8910"},
        {"no chips", VgmWriter().clock(VgmChip::Sn76489, 0).clock(VgmChip::Ym2612, 0).wait(10).bytes(),
         VgmLoadError::NoPlayedChip, "names no chip quorv plays"},
    };
    for (const Case& c : cases) {
        VgmImage image;
        std::string reason;
        EXPECT_EQ(loadVgmImage(c.file.data(), c.file.size(), image, &reason), c.error) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

TEST(VgmImage, AdoptsABufferWithoutACopy) {
    const Bytes song = VgmWriter().psg(0x9F).wait(10).bytes();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[song.size()]);
    std::copy(song.begin(), song.end(), buffer.get());
    // Noted before the move, after which buffer may no longer hold the address.
    const uint8_t* where = buffer.get();
    VgmImage image;
    ASSERT_EQ(adoptVgmImage(std::move(buffer), song.size(), image), VgmLoadError::None);
    // Equal contents would not rule out a copy; the same address does.
    EXPECT_EQ(image.bytes.get(), where);
}

}  // namespace
}  // namespace quorv
