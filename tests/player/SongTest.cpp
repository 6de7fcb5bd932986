/*
 * Checks how songs open from memory and from files. Bytes that hold no song must give a null
 * pointer, an error code and an exact line of text, while a good file must play the same samples
 * as its bytes opened from memory. The bytes come from GymWriter or from literals; file tests put
 * them on disk through a TempFile, which has to be written before Song::openFile reads it and must
 * outlive that call. The failure tables run row by row under a trace, so a mismatch names its case
 * or path.
 */
#include "player/Song.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "PlayerFixtures.hpp"
#include "support/SparseFile.hpp"

namespace quorv::test {
namespace {

// Opening a directory as a file fails with EISDIR; the Windows runtime refuses it as EACCES.
#ifdef _WIN32
constexpr int kDirectoryError = EACCES;
// Compared whole with the reason that openFile gives, so the part after the colon has to match the
// system's message for the error exactly.
constexpr const char* kDirectoryReason = "cannot open: Permission denied";
#else
constexpr int kDirectoryError = EISDIR;
constexpr const char* kDirectoryReason = "cannot open: Is a directory";
#endif

// A file under the test's temporary directory, removed at the end of the test.
class TempFile {
public:
    // Only builds the path; no file exists until write() runs, which is how a test gets the path
    // of a missing file. The path depends on name alone, so files alive at the same time need
    // different names.
    explicit TempFile(const std::string& name) : path_(::testing::TempDir() + "quorv_song_" + name) {}
    // Runs when a test skips or returns early too. The result of remove is ignored because the
    // file may never have been written.
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    // Returns void because gtest's ASSERT macros need it. A failed ASSERT leaves only this
    // function, and the calling test goes on.
    void write(const std::vector<uint8_t>& bytes) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        // Closing flushes the buffered bytes, so an open that follows sees the whole file.
        std::fclose(f);
    }

private:
    std::string path_;
};

// The line a program shows for each bytes that do not open, as the user reads it; it begins with
// the failure's own line (the C API's status text), which says no more than it.
TEST(Song, FailedOpensSayWhy) {
    using Bytes = std::vector<uint8_t>;
    const Bytes song = GymWriter().psg(0x9F).endFrame(2).plain();
    // The PSG write takes two bytes, so 0x47 lies at offset 2 here and in the unpacked payload.
    // Behind the GYMX header of 428 bytes the same byte is at 430. The frame end comes after it,
    // too late to make this a song.
    const Bytes badAfterWrite = GymWriter().psg(0x9F).raw({0x47}).endFrame().stream();
    // The 64 marks the payload as packed, so the text after the header goes to zlib and fails
    // there. With 0 in its place, as in the "header alone" case, what follows the header is read
    // as a plain stream.
    Bytes notZlib = GymWriter::header(0, 64);
    notZlib.insert(notZlib.end(), {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'});
    struct Case {
        const char* name;
        Bytes bytes;
        OpenError error;
        const char* reason;
    };
    const Case cases[] = {
        {"three bytes", {0, 0, 0}, OpenError::TooShort, "not a GYM song: shorter than 4 bytes"},
        {"magic alone",
         {'G', 'Y', 'M', 'X'},
         OpenError::TruncatedHeader,
         "not a GYM song: GYMX header is truncated"},
        {"payload not zlib", notZlib, OpenError::PackedCorrupt, "packed payload is corrupt"},
        {"text",
         {'#', ' ', 'n', 'o', 't', 'e', 's', '\n'},
         OpenError::NotASong,
         "not a GYM song: no frames (first byte 0x23 is not a command)"},
        {"picture",
         {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
         OpenError::NotASong,
         "not a GYM song: no frames (first byte 0x89 is not a command)"},
        {"plain 0xFF",
         {0xFF, 0, 0, 0},
         OpenError::NotASong,
         "not a GYM song: no frames (first byte 0xFF is not a command)"},
        {"plain write, then a bad byte", badAfterWrite, OpenError::NotASong,
         "not a GYM song: no frames (byte 0x47 at offset 2 is not a command, and no frame end comes before "
         "it)"},
        {"header alone", GymWriter::header(0, 0), OpenError::NotASong,
         "not a GYM song: no frames (the stream after the GYMX header is empty)"},
        {"GYMX stream of a bad byte", GymWriter().raw({0x47}).endFrame().gymx(), OpenError::NotASong,
         "not a GYM song: no frames (the stream's first byte 0x47 is not a command)"},
        {"GYMX write, then a bad byte", GymWriter().psg(0x9F).raw({0x47}).endFrame().gymx(),
         OpenError::NotASong,
         "not a GYM song: no frames (byte 0x47 at offset 430 is not a command, and no frame end comes before "
         "it)"},
        {"GYMX writes to the end", GymWriter().psg(0x9F).fm(0x28, 0xF0).gymx(), OpenError::NotASong,
         "not a GYM song: no frames (the stream ends before its first frame end)"},
        {"packed write, then a bad byte", GymWriter().psg(0x9F).raw({0x47}).endFrame().packed(),
         OpenError::NotASong,
         "not a GYM song: no frames (byte 0x47 at offset 2 of the unpacked stream is not a command, and no "
         "frame "
         "end comes before it)"},
        {"packed writes to the end", GymWriter().psg(0x9F).packed(), OpenError::NotASong,
         "not a GYM song: no frames (the stream ends before its first frame end)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenError error = OpenError::None;
        // Preset to a text no case expects, so a reason left untouched fails the comparison.
        std::string reason = "unset";
        EXPECT_EQ(Song::openMemory(c.bytes.data(), c.bytes.size(), &error, &reason), nullptr);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(reason, c.reason);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the reason begins with the error's own text.
        EXPECT_EQ(reason.rfind(openErrorText(error), 0), 0u) << openErrorText(error);
    }
    // A song that opens leaves no reason behind.
    std::string reason = "unset";
    EXPECT_NE(Song::openMemory(song.data(), song.size(), nullptr, &reason), nullptr);
    EXPECT_EQ(reason, "");
}

TEST(Song, OpensFromAFileAsFromMemory) {
    const std::vector<uint8_t> bytes = volumeFrames(4).packed(2);
    TempFile file("packed.gym");
    file.write(bytes);
    // Starts as a failure, so the check for None below shows that a successful open writes it.
    OpenError error = OpenError::CannotOpen;
    auto fromFile = Song::openFile(file.path(), &error);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(error, OpenError::None);
    auto fromMemory = openBytes(bytes);
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(fromFile->facts().form, SongForm::GymxPacked);
    EXPECT_EQ(fromFile->facts().lengthMs, fromMemory->facts().lengthMs);
    // Four frames of 735 pairs make 2940, so 5000 pairs compare playback beyond the first pass as
    // well. A difference in the number of pairs delivered also fails, since renderPairs trims its
    // result to that number.
    EXPECT_EQ(renderPairs(*fromFile, 5000), renderPairs(*fromMemory, 5000));
}

TEST(Song, FileFailures) {
    TempFile missing("missing.gym");
    TempFile tiny("tiny.gym");
    tiny.write({0, 0, 0});
    TempFile truncated("truncated.gym");
    // Eight bytes pass the length check and carry the magic, but end inside the header.
    truncated.write({'G', 'Y', 'M', 'X', 0, 0, 0, 0});
    TempFile text("text.gym");
    text.write({'#', ' ', 'n', 'o', 't', 'e', 's', '\n'});
    struct Case {
        std::string path;
        OpenError error;
        // The errno of a failed file access; 0 where the file was read and its contents were
        // refused.
        int systemError;
        const char* reason;
    };
    const Case cases[] = {
        {missing.path(), OpenError::CannotOpen, ENOENT, "cannot open: No such file or directory"},
        {tiny.path(), OpenError::TooShort, 0, "not a GYM song: shorter than 4 bytes"},
        {truncated.path(), OpenError::TruncatedHeader, 0, "not a GYM song: GYMX header is truncated"},
        {text.path(), OpenError::NotASong, 0, "not a GYM song: no frames (first byte 0x23 is not a command)"},
        // a directory is not "too large"
        {::testing::TempDir(), OpenError::CannotOpen, kDirectoryError, kDirectoryReason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OpenError error = OpenError::None;
        int systemError = 0;
        std::string reason;
        EXPECT_EQ(Song::openFile(c.path, &error, &systemError, &reason), nullptr);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(systemError, c.systemError);
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(Song, FileOf4GiBOrMoreFails) {
    // A sparse file of 4 GiB + 8 bytes; its size taken modulo 2^32 would be 8 and open its first
    // 8 bytes as a song.
    TempFile huge("huge.gym");
    // Has to come before the growing, since opening with "wb" cuts the file back to nothing.
    huge.write({0, 0, 0, 0, 0, 0, 0, 0});
    if (!growPast4GiB(huge.path(), 8)) {
        GTEST_SKIP() << "no sparse files here";
    }
    OpenError error = OpenError::None;
    int systemError = 0;
    EXPECT_EQ(Song::openFile(huge.path(), &error, &systemError), nullptr);
    EXPECT_EQ(error, OpenError::CannotOpen);
    // EFBIG tells the refusal for size apart from other failures that also give CannotOpen.
    EXPECT_EQ(systemError, EFBIG);
    // Builds the line from the two codes alone, as openFile was not asked for a reason here.
    EXPECT_EQ(describeOpenError(error, systemError), "cannot open: File too large");
}

}  // namespace
}  // namespace quorv::test
