// The rewrites through the C API: texts in Latin-1 with what did not fit said, packing both ways
// with the stream kept byte for byte, the loop mark's bounds, and the statuses of bytes that are
// no song.
#include <gtest/gtest.h>
#include <quorv/quorv.h>

#include <string>

#include "tool/ToolFixtures.hpp"

namespace quorv::test {
namespace {

// Copies what the edit hands out, so the result can be used after quorv_edit_close; call it while
// the edit is still open.
std::vector<uint8_t> written(quorv_edit* edit) {
    const void* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(quorv_edit_write(edit, &data, &size), QUORV_OK);
    return {static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size};
}

// Closes the song when its scope ends, also when an ASSERT returns early. Google Test allows no
// ASSERT in a constructor, so a failed open is only recorded and song may stay null; a test that
// cannot go on without it has to check.
struct Opened {
    quorv_song* song = nullptr;
    explicit Opened(const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(quorv_open_memory(bytes.data(), bytes.size(), &song), QUORV_OK) << quorv_open_error_text();
    }
    ~Opened() { quorv_close(song); }
};

// Fifty frames, each with its own frequency value, so a frame that is lost or moved changes the
// stream.
const std::vector<uint8_t> kPlain = recordingOf(run(0, 50));

// The texts all go into one edit and are read back after one write, so a text that runs over into
// a neighbouring field can show up in that field's check.
TEST(SongEdit, TextsAreWrittenInLatin1) {
    struct TextCase {
        const char* name;
        int tag;
        std::string text;
        uint32_t fit;
        std::string reads;  // as quorv_get_tag gives it back
    };
    // The cut counts characters after conversion, not UTF-8 bytes: 31 letters and an é fill a
    // 32-character field, though the é takes two bytes in UTF-8, and only xyz is lost. The byte
    // 0xEF would open a three-byte UTF-8 sequence, but an s follows it, so that text is no UTF-8
    // and the byte is read as ï.
    const TextCase cases[] = {
        {"Latin-1 characters", QUORV_TAG_TITLE, "Caf\xC3\xA9 \xC3\x86gir", 0, "Caf\xC3\xA9 \xC3\x86gir"},
        {"characters Latin-1 has not", QUORV_TAG_GAME, "\xE2\x98\x95 Tea \xF0\x9F\x8D\xB5",
         QUORV_TEXT_REPLACED, "? Tea ?"},
        {"bytes that are no UTF-8 taken as Latin-1", QUORV_TAG_DUMPER, "Ma\xEFs", 0, "Ma\xC3\xAFs"},
        {"a field's 32 characters exactly", QUORV_TAG_PUBLISHER, std::string(32, 'p'), 0,
         std::string(32, 'p')},
        {"cut at the field's size", QUORV_TAG_EMULATOR, std::string(31, 'e') + "\xC3\xA9xyz", QUORV_TEXT_CUT,
         std::string(31, 'e') + "\xC3\xA9"},
        {"the comment's 256", QUORV_TAG_COMMENT, std::string(300, 'c'), QUORV_TEXT_CUT,
         std::string(256, 'c')},
    };
    quorv_edit* edit = nullptr;
    ASSERT_EQ(quorv_edit_open(kPlain.data(), kPlain.size(), &edit), QUORV_OK);
    for (const TextCase& c : cases) {
        // Starts at a nonzero value, so the cases that expect 0 show that the call stores it.
        uint32_t fit = 99;
        EXPECT_EQ(quorv_edit_set_tag(edit, c.tag, c.text.c_str(), &fit), QUORV_OK);
        EXPECT_EQ(fit, c.fit) << c.name;
    }
    const std::vector<uint8_t> bytes = written(edit);
    quorv_edit_close(edit);
    Opened song(bytes);
    ASSERT_NE(song.song, nullptr);
    EXPECT_EQ(quorv_get_form(song.song), QUORV_FORM_GYMX);
    EXPECT_EQ(quorv_frame_count(song.song), 50u);
    for (const TextCase& c : cases) {
        EXPECT_EQ(quorv_get_tag(song.song, c.tag), c.reads) << c.name;
    }
    // Latin-1 in the file: one byte a character.
    EXPECT_EQ(bytes[4 + 3], 0xE9);
}

// Setting one text keeps every other byte of the header, the loop frame among them.
TEST(SongEdit, TextsLeftAloneKeepTheirBytes) {
    GymTags tags;
    tags.title = "Title";
    tags.comment = "kept";
    const std::vector<uint8_t> song = GymWriter().fm(0x30, 1).endFrame(30).gymx(5, tags);
    quorv_edit* edit = nullptr;
    ASSERT_EQ(quorv_edit_open(song.data(), song.size(), &edit), QUORV_OK);
    ASSERT_EQ(quorv_edit_set_tag(edit, QUORV_TAG_GAME, "Game", nullptr), QUORV_OK);
    std::vector<uint8_t> bytes = written(edit);
    quorv_edit_close(edit);
    ASSERT_EQ(bytes.size(), song.size());
    // The game field starts at 36, after the 4-byte magic and the 32-byte title. It was empty in
    // the original, so zeroing the four letters lets one comparison cover the rest of the file.
    for (size_t i = 36; i < 36 + 4; ++i) bytes[i] = 0;  // where "Game" went
    EXPECT_EQ(bytes, song);
}

TEST(SongEdit, PackingKeepsTheStream) {
    GymFile original;
    ASSERT_EQ(original.parse(kPlain.data(), kPlain.size()), OpenError::None);
    std::vector<uint8_t> bytes = kPlain;
    // Each round edits the output of the round before: plain to packed, packed to unpacked, then
    // packed again. The last round leaves bytes packed for the check after the loop.
    for (const int packed : {1, 0, 1}) {
        quorv_edit* edit = nullptr;
        ASSERT_EQ(quorv_edit_open(bytes.data(), bytes.size(), &edit), QUORV_OK);
        ASSERT_EQ(quorv_edit_set_packed(edit, packed), QUORV_OK);
        bytes = written(edit);
        quorv_edit_close(edit);
        Opened song(bytes);
        EXPECT_EQ(quorv_get_form(song.song), packed ? QUORV_FORM_GYMX_PACKED : QUORV_FORM_GYMX);
        GymFile file;
        ASSERT_EQ(file.parse(bytes.data(), bytes.size()), OpenError::None);
        EXPECT_EQ(file.stream(), original.stream());
    }
    // An edit of a packed song writes it packed.
    quorv_edit* edit = nullptr;
    // quorv_edit_set_packed is not called on this edit, so the packed form can only come from the
    // input.
    ASSERT_EQ(quorv_edit_open(bytes.data(), bytes.size(), &edit), QUORV_OK);
    ASSERT_EQ(quorv_edit_set_tag(edit, QUORV_TAG_TITLE, "t", nullptr), QUORV_OK);
    Opened song(written(edit));
    quorv_edit_close(edit);
    EXPECT_EQ(quorv_get_form(song.song), QUORV_FORM_GYMX_PACKED);
}

// The start plus the period may reach the frame count but not pass it: 10 + 40 = 50 is taken, 10 +
// 41 = 51 is refused. The refused calls share the edit with the good one, so they must leave it
// usable.
TEST(SongEdit, LoopMarkBounds) {
    quorv_edit* edit = nullptr;
    ASSERT_EQ(quorv_edit_open(kPlain.data(), kPlain.size(), &edit), QUORV_OK);
    uint32_t marked = 0;
    EXPECT_EQ(quorv_edit_set_loop(edit, 10, 0, &marked), QUORV_ERR_ARGUMENT);
    EXPECT_EQ(quorv_edit_set_loop(edit, 10, 41, &marked), QUORV_ERR_ARGUMENT);  // 51 frames
    EXPECT_EQ(quorv_edit_set_loop(edit, 0, 50, &marked), QUORV_ERR_ARGUMENT);   // marked at 1: 51
    EXPECT_EQ(quorv_edit_set_loop(edit, 10, 40, &marked), QUORV_OK);
    EXPECT_EQ(marked, 10u);
    Opened song(written(edit));
    quorv_edit_close(edit);
    EXPECT_EQ(quorv_frame_count(song.song), 50u);
    EXPECT_EQ(quorv_loop_frame(song.song), 10u);
    EXPECT_EQ(quorv_has_loop(song.song), 1);
}

TEST(SongEdit, BytesThatAreNoSong) {
    struct BadCase {
        const char* name;
        std::vector<uint8_t> bytes;
        quorv_status status;
    };
    std::vector<uint8_t> packed = GymWriter().fm(0x30, 1).endFrame(3).packed();
    // Takes the end off the packed payload and leaves the header whole, so it is the unpacking
    // that fails.
    packed.resize(packed.size() - 4);
    const BadCase cases[] = {
        {"three bytes", {0x00, 0x00, 0x00}, QUORV_ERR_TOO_SHORT},
        {"a header cut short", {'G', 'Y', 'M', 'X', 0, 0}, QUORV_ERR_TRUNCATED_HEADER},
        {"a damaged payload", packed, QUORV_ERR_PACKED_CORRUPT},
        {"no frame end", {0x01, 0x30, 0x01, 0x01, 0x31, 0x02}, QUORV_ERR_NOT_A_SONG},
        {"no command", {'#', '!', '/', 'b', 'i', 'n'}, QUORV_ERR_NOT_A_SONG},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        int verdict = 0;
        EXPECT_EQ(quorv_find_loop(c.bytes.data(), c.bytes.size(), 0, &verdict, nullptr, nullptr, nullptr),
                  c.status);
        // A made-up value that is never dereferenced: it shows that a failed open sets the pointer
        // to null.
        quorv_edit* edit = reinterpret_cast<quorv_edit*>(1);
        EXPECT_EQ(quorv_edit_open(c.bytes.data(), c.bytes.size(), &edit), c.status);
        EXPECT_EQ(edit, nullptr);
    }
    // The verdict is the one output that must be given: a good song is refused without it, while
    // the calls above leave out the other three.
    EXPECT_EQ(quorv_find_loop(kPlain.data(), kPlain.size(), 0, nullptr, nullptr, nullptr, nullptr),
              QUORV_ERR_ARGUMENT);
    EXPECT_STREQ(quorv_loop_verdict_text(99), "unknown verdict");
}

}  // namespace
}  // namespace quorv::test
