/*
 * Checks how a song is opened from disk and how a failed open is reported. A small helper puts
 * chosen bytes in a temporary file, the open call reads them by path, and the error code and
 * system error it hands out are compared with what the bytes or the path call for. A file that
 * opens is also rendered beside the same bytes opened from memory, so both ways in must give equal
 * samples. The wording of the errors is checked as well.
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
#else
constexpr int kDirectoryError = EISDIR;
#endif

// A file under the test's temporary directory, removed at the end of the test.
class TempFile {
public:
    // Makes only the path; no file exists until write() runs, which is how a test gets a path that
    // cannot be opened. Names must differ between tests, since nothing else in the path does.
    explicit TempFile(const std::string& name) : path_(::testing::TempDir() + "quorv_song_" + name) {}
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    // The ASSERT macros need a void function and return from this one alone, so the calling test
    // carries on after a failed write.
    void write(const std::vector<uint8_t>& bytes) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }

private:
    std::string path_;
};

TEST(Song, ErrorTexts) {
    EXPECT_EQ(describeOpenError(OpenError::TruncatedHeader), "not a GYM song: GYMX header is truncated");
    EXPECT_EQ(describeOpenError(OpenError::PackedCorrupt), "packed payload is corrupt");
    EXPECT_EQ(describeOpenError(OpenError::CannotOpen, ENOENT), "cannot open: No such file or directory");
    EXPECT_EQ(describeOpenError(OpenError::TooShort), "not a GYM song: shorter than 4 bytes");
    EXPECT_EQ(describeOpenError(OpenError::OutOfMemory), "out of memory");
}

TEST(Song, OpensFromAFileAsFromMemory) {
    const std::vector<uint8_t> bytes = volumeFrames(4).packed(2);
    TempFile file("packed.gym");
    file.write(bytes);
    // Preset to a failure, so that None below shows openFile stored its result.
    OpenError error = OpenError::CannotOpen;
    auto fromFile = Song::openFile(file.path(), &error);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(error, OpenError::None);
    auto fromMemory = openBytes(bytes);
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(fromFile->facts().form, SongForm::GymxPacked);
    EXPECT_EQ(fromFile->facts().lengthMs, fromMemory->facts().lengthMs);
    EXPECT_EQ(renderPairs(*fromFile, 5000), renderPairs(*fromMemory, 5000));
}

TEST(Song, FileFailures) {
    TempFile missing("missing.gym");
    TempFile tiny("tiny.gym");
    // Three bytes, one under the 4-byte minimum.
    tiny.write({0, 0, 0});
    TempFile truncated("truncated.gym");
    // The four letters select the GYMX form, and 8 bytes are too few for its header.
    truncated.write({'G', 'Y', 'M', 'X', 0, 0, 0, 0});
    struct Case {
        std::string path;
        OpenError error;
        int systemError;
    };
    const Case cases[] = {
        {missing.path(), OpenError::CannotOpen, ENOENT},
        {tiny.path(), OpenError::TooShort, 0},
        {truncated.path(), OpenError::TruncatedHeader, 0},
        {::testing::TempDir(), OpenError::CannotOpen, kDirectoryError},  // a directory is not "too large"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OpenError error = OpenError::None;
        int systemError = 0;
        EXPECT_EQ(Song::openFile(c.path, &error, &systemError), nullptr);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(systemError, c.systemError);
    }
}

TEST(Song, FileOf4GiBOrMoreFails) {
    // A sparse file of 4 GiB + 8 bytes; its size taken modulo 2^32 would be 8 and open its first
    // 8 bytes as a song.
    TempFile huge("huge.gym");
    huge.write({0, 0, 0, 0, 0, 0, 0, 0});
    // A file system that cannot make such a file skips the test instead of failing it.
    if (!growPast4GiB(huge.path(), 8)) {
        GTEST_SKIP() << "no sparse files here";
    }
    OpenError error = OpenError::None;
    int systemError = 0;
    EXPECT_EQ(Song::openFile(huge.path(), &error, &systemError), nullptr);
    EXPECT_EQ(error, OpenError::CannotOpen);
    EXPECT_EQ(systemError, EFBIG);
    EXPECT_EQ(describeOpenError(error, systemError), "cannot open: File too large");
}

}  // namespace
}  // namespace quorv::test
