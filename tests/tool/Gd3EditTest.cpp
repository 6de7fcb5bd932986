// A VGM song's GD3 texts rewritten through the C API: every byte but the block and its two offsets
// kept, wherever the block stood or when there was none, and a VGZ song written as gzip again.
#include <gtest/gtest.h>
#include <quorv/quorv.h>

#include <string>
#include <vector>

#include "vgm/Gzip.hpp"
#include "vgm/VgmFormat.hpp"
#include "vgm/VgmWriter.hpp"

namespace quorv::test {
namespace {

// What one rewrite gave. bytes and wasTitle stay empty when the open fails, so status tells that
// from a song without a title.
struct Edited {
    quorv_status status = QUORV_ERR_ARGUMENT;
    std::vector<uint8_t> bytes;
    std::string wasTitle;
};

// Reads the title before replacing it, and copies the written bytes out before closing the edit.
// The Japanese game name is set as well, which the test of a song without a block reads back.
Edited setTitle(const std::vector<uint8_t>& song, const char* title) {
    Edited out;
    quorv_gd3_edit* edit = nullptr;
    out.status = quorv_gd3_open(song.data(), song.size(), &edit);
    if (out.status != QUORV_OK) return out;
    out.wasTitle = quorv_gd3_get(edit, QUORV_GD3_TITLE);
    EXPECT_EQ(quorv_gd3_set(edit, QUORV_GD3_TITLE, title), QUORV_OK);
    EXPECT_EQ(quorv_gd3_set(edit, QUORV_GD3_GAME_JAPANESE, "\xE5\xBF\x8D"), QUORV_OK);
    const void* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(quorv_gd3_write(edit, &data, &size), QUORV_OK);
    out.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    quorv_gd3_close(edit);
    return out;
}

// The header's offsets count from their own position, so callers add at to the result to get a
// place in the file.
uint32_t word(const std::vector<uint8_t>& b, size_t at) { return readVgmWord(b.data() + at); }

// Reopens the bytes as a song and reads one tag. A failed open or a null text comes back as a
// marker string, so the comparison fails with a readable reason.
std::string tagOf(const std::vector<uint8_t>& bytes, int tag) {
    quorv_song* song = nullptr;
    if (quorv_open_memory(bytes.data(), bytes.size(), &song) != QUORV_OK) return "(no song)";
    const char* text = quorv_get_tag(song, tag);
    std::string out = text != nullptr ? text : "(none)";
    quorv_close(song);
    return out;
}

// One frame of 735 samples before the loop point and two after it, with no GD3 block; each call
// gives a fresh writer, to which a test can add texts.
VgmWriter song() {
    VgmWriter w;
    w.clock(VgmChip::Ym2612, 7670453).fm0(0x28, 0xF0).wait(735).loopHere().fm0(0x28, 0).wait(1470);
    return w;
}

TEST(Gd3Edit, TheBlockIsReplacedAtTheEndAndEverythingElseKept) {
    const std::vector<uint8_t> old = song().gd3({"Old title", "", "Game", "", "System"}).bytes();
    const size_t block = kVgmGd3Offset + word(old, kVgmGd3Offset);
    // Bytes past the end-of-file offset stay after the block.
    std::vector<uint8_t> trailing = old;
    trailing.insert(trailing.end(), {0xDE, 0xAD});
    // The cast gives both pointers one type, without which the list's element type could not be
    // deduced.
    for (const std::vector<uint8_t>* in : {&old, static_cast<const std::vector<uint8_t>*>(&trailing)}) {
        const Edited e = setTitle(*in, "A much longer new title");
        ASSERT_EQ(e.status, QUORV_OK);
        EXPECT_EQ(e.wasTitle, "Old title");
        EXPECT_EQ(word(e.bytes, kVgmGd3Offset) + kVgmGd3Offset, block);
        // The comparison starts at byte 8 because the end-of-file offset before it changes with
        // the block's length; the GD3 offset is checked on its own above.
        EXPECT_TRUE(std::equal(in->begin() + 8, in->begin() + kVgmGd3Offset, e.bytes.begin() + 8));
        EXPECT_TRUE(std::equal(in->begin() + kVgmGd3Offset + 4, in->begin() + static_cast<long>(block),
                               e.bytes.begin() + kVgmGd3Offset + 4));
        // The size difference is 0 for old and 2 for trailing, so the end-of-file offset must stop
        // at the new block's end and leave the two extra bytes outside.
        EXPECT_EQ(word(e.bytes, kVgmEofOffset) + kVgmEofOffset, e.bytes.size() - (in->size() - old.size()));
        EXPECT_EQ(std::vector<uint8_t>(e.bytes.end() - static_cast<long>(in->size() - old.size()),
                                       e.bytes.end()),
                  std::vector<uint8_t>(in->begin() + static_cast<long>(old.size()), in->end()));
        EXPECT_EQ(tagOf(e.bytes, QUORV_TAG_TITLE), "A much longer new title");
        EXPECT_EQ(tagOf(e.bytes, QUORV_TAG_SYSTEM), "System");
    }
}

TEST(Gd3Edit, ABlockIsAddedWhereThereWasNone) {
    const std::vector<uint8_t> old = song().bytes();
    const Edited e = setTitle(old, "Title");
    ASSERT_EQ(e.status, QUORV_OK);
    EXPECT_EQ(e.wasTitle, "");
    EXPECT_EQ(word(e.bytes, kVgmGd3Offset) + kVgmGd3Offset, old.size());
    EXPECT_EQ(word(e.bytes, kVgmEofOffset) + kVgmEofOffset, e.bytes.size());
    EXPECT_EQ(tagOf(e.bytes, QUORV_TAG_TITLE), "Title");
    // The Japanese game shows where the English one is empty.
    EXPECT_EQ(tagOf(e.bytes, QUORV_TAG_GAME), "\xE5\xBF\x8D");
}

// A block the end-of-file offset does not end (data after it that the song covers) stays where it
// is; the new one goes at the end.
TEST(Gd3Edit, ABlockInsideTheFileIsLeftAndANewOneAdded) {
    std::vector<uint8_t> old = song().gd3({"Old"}).bytes();
    old.insert(old.end(), {1, 2, 3, 4});
    // Moves the end-of-file offset past the four added bytes, so that the old block is no longer
    // last. Setting the low two bytes is enough for a file this small.
    old[kVgmEofOffset] = static_cast<uint8_t>(old.size() - kVgmEofOffset);
    old[kVgmEofOffset + 1] = static_cast<uint8_t>((old.size() - kVgmEofOffset) >> 8);
    const Edited e = setTitle(old, "New");
    ASSERT_EQ(e.status, QUORV_OK);
    EXPECT_TRUE(std::equal(old.begin() + kVgmGd3Offset + 4, old.end(), e.bytes.begin() + kVgmGd3Offset + 4));
    EXPECT_EQ(word(e.bytes, kVgmGd3Offset) + kVgmGd3Offset, old.size());
    EXPECT_EQ(tagOf(e.bytes, QUORV_TAG_TITLE), "New");
}

TEST(Gd3Edit, AVgzSongStaysGzip) {
    const std::vector<uint8_t> plain = song().gd3({"Old"}).bytes();
    const Edited e = setTitle(gzipBytes(plain), "New");
    ASSERT_EQ(e.status, QUORV_OK);
    ASSERT_GE(e.bytes.size(), 2u);
    EXPECT_EQ(e.bytes[0], 0x1F);
    EXPECT_EQ(e.bytes[1], 0x8B);
    // The unpacked contents are compared, not the gzip bytes, so the check does not depend on how
    // the data was compressed.
    const GzipResult unpacked = unpackGzip(e.bytes.data(), e.bytes.size());
    ASSERT_EQ(unpacked.error, GzipError::None);
    EXPECT_EQ(std::vector<uint8_t>(unpacked.bytes.get(), unpacked.bytes.get() + unpacked.size),
              setTitle(plain, "New").bytes);
}

TEST(Gd3Edit, BadInputHasItsStatus) {
    quorv_gd3_edit* edit = nullptr;
    const std::vector<uint8_t> gym = {0x01, 0x28, 0xF0, 0x00};
    EXPECT_EQ(quorv_gd3_open(gym.data(), gym.size(), &edit), QUORV_ERR_NOT_A_SONG);
    const std::vector<uint8_t> cut = {'V', 'g', 'm', ' ', 0, 0};
    EXPECT_EQ(quorv_gd3_open(cut.data(), cut.size(), &edit), QUORV_ERR_VGM_TRUNCATED);
    EXPECT_EQ(quorv_gd3_open(nullptr, 0, nullptr), QUORV_ERR_ARGUMENT);
    // The two failed opens that were given edit must leave it null, so there is nothing to close
    // yet.
    EXPECT_EQ(edit, nullptr);
    const std::vector<uint8_t> vgm = song().bytes();
    ASSERT_EQ(quorv_gd3_open(vgm.data(), vgm.size(), &edit), QUORV_OK);
    EXPECT_EQ(quorv_gd3_present(edit), 0);
    // GD3 has eleven texts, numbered from 0, so 11 is the first index past them.
    EXPECT_EQ(quorv_gd3_get(edit, 11), nullptr);
    EXPECT_EQ(quorv_gd3_set(edit, -1, "x"), QUORV_ERR_ARGUMENT);
    EXPECT_EQ(quorv_gd3_set(edit, QUORV_GD3_NOTES, nullptr), QUORV_ERR_ARGUMENT);
    quorv_gd3_close(edit);
    quorv_gd3_close(nullptr);
}

}  // namespace
}  // namespace quorv::test
