// The C API says what the C++ side says: for each way an open fails, the status's text is the
// failure's line from the player (openErrorText) and quorv_open_error_text is the C++ open's own
// reason, byte for byte. The C API is reached through the shared library, the C++ side through
// the player library linked in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "gym/GymWriter.hpp"
#include "player/Song.hpp"
#include "quorv/quorv.h"
#include "support/SparseFile.hpp"

namespace quorv::test {
namespace {

std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + "quorv_status_" + std::to_string(::getpid()) + "_" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

void expectSameAsSong(const std::string& path) {
    SCOPED_TRACE(path);
    OpenError error = OpenError::None;
    int systemError = 0;
    std::string reason;
    EXPECT_EQ(Song::openFile(path, &error, &systemError, &reason), nullptr);
    quorv_song* song = nullptr;
    const quorv_status status = quorv_open_file(path.c_str(), &song);
    EXPECT_NE(status, QUORV_OK);
    EXPECT_STREQ(quorv_status_text(status), openErrorText(error, systemError));
    EXPECT_EQ(quorv_open_error_text(), reason);
    quorv_close(song);
}

TEST(StatusText, EachFailedOpenGivesTheCxxLines) {
    std::vector<uint8_t> notZlib = GymWriter::header(0, 64);
    notZlib.insert(notZlib.end(), {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'});
    const std::vector<std::vector<uint8_t>> files = {
        {0, 0, 0},
        {'G', 'Y', 'M', 'X', 0},
        notZlib,
        {'#', ' ', 'n', 'o', 't', 'e', 's', '\n'},
        GymWriter().psg(0x9F).raw({0x47}).endFrame().gymx(),
        GymWriter().psg(0x9F).packed(),
    };
    std::vector<std::string> paths;
    for (size_t i = 0; i < files.size(); ++i) {
        paths.push_back(writeTemp(std::to_string(i) + ".gym", files[i]));
    }
    paths.push_back(::testing::TempDir() + "quorv_status_missing.gym");
    paths.push_back("/");
    const std::string huge = writeTemp("huge.gym", {0, 0, 0, 0});
    if (growPast4GiB(huge, 4)) {
        paths.push_back(huge);
    }
    const std::string locked = writeTemp("locked.gym", {0, 0, 0, 0});
    if (::geteuid() != 0 && ::chmod(locked.c_str(), 0) == 0) {
        paths.push_back(locked);  // the owner's permissions do not hold back root
    }
    for (const std::string& path : paths) {
        expectSameAsSong(path);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::remove(paths[i].c_str());
    }
    std::remove(huge.c_str());
    std::remove(locked.c_str());
}

}  // namespace
}  // namespace quorv::test
