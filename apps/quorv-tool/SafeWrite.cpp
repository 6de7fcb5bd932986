/*
 * Writes the new bytes under a temporary name, checks them there, and renames the result to the
 * target as the last step that can fail. writeSafely drives the helpers in a fixed order, and its
 * ok flag carries the outcome: once a step fails, the later checks are skipped, so the first
 * reason stays in *error. Once the temporary file exists, a failure leads to the one place that
 * removes it.
 */
#include "quorv-tool/SafeWrite.hpp"

#include <fcntl.h>
#include <quorv/quorv.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace quorv {

namespace {

// Reads errno, so it has to run before any other call, such as close, can change it.
std::string systemText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// "a/b/song.gym" gives "a/b" and "song.gym" gives ".". "/song.gym" needs its own case, since
// cutting at the slash would leave an empty string.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write may take fewer bytes than asked: if it takes 60 of 100, the next turn offers the other 40.
// A call broken off by a signal is simply repeated.
bool writeAll(int fd, const uint8_t* bytes, size_t size, std::string* error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is put there to give the message a reason.
            if (n == 0) errno = ENOSPC;
            *error = systemText("cannot write");
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The file at path holds exactly these bytes.
bool readsBack(const std::string& path, const uint8_t* bytes, size_t size, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemText("cannot read the new file back");
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[65536]);
    size_t at = 0;
    bool same = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), 65536);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = systemText("cannot read the new file back");
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // The length is tested first so that memcmp cannot run past the end of bytes. With 70000
        // bytes expected, the reads give 65536 and 4464; a file one byte longer gives 4465 and
        // stops here.
        if (at + static_cast<size_t>(n) > size ||
            std::memcmp(buffer.get(), bytes + at, static_cast<size_t>(n)) != 0) {
            same = false;
            break;
        }
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    // A file that is too short matches as far as it goes, and only the count shows it. An empty
    // file passes when size is 0.
    if (!same || at != size) {
        *error = "the new file does not read back as written";
        return false;
    }
    return true;
}

// The new file opens as a song and shows what was meant.
bool showsExpected(const std::string& path, const SongExpectation& expect, std::string* error) {
    quorv_song* song = nullptr;
    if (quorv_open_file(path.c_str(), &song) != QUORV_OK) {
        *error = std::string("the new file does not open: ") + quorv_open_error_text();
        return false;
    }
    // The problem is kept aside so that the song is closed in one place, whatever was found.
    std::string problem;
    if (quorv_frame_count(song) != expect.frames) {
        problem = "the new file holds " + std::to_string(quorv_frame_count(song)) + " frames, not " +
                  std::to_string(expect.frames);
    } else if (quorv_loop_frame(song) != expect.loopFrame) {
        problem = "the new file's loop frame is " + std::to_string(quorv_loop_frame(song)) + ", not " +
                  std::to_string(expect.loopFrame);
    } else if (static_cast<int>(quorv_get_form(song)) != expect.form) {
        problem = "the new file's form is not the one meant";
    } else {
        for (int tag = 0; tag < 6 && problem.empty(); ++tag) {
            const char* text = quorv_get_tag(song, tag);
            // A tag without an expected text is not compared; a missing text fails against an
            // expected one, even an empty one.
            if (expect.tags[tag] && (text == nullptr || *expect.tags[tag] != text)) {
                problem = "the new file's texts are not the ones meant";
            }
        }
    }
    quorv_close(song);
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    return true;
}

}  // namespace

bool writeSafely(const WriteRequest& request, const void* data, size_t size, const SongExpectation& expect,
                 std::string* error) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // lstat looks at the name itself, so a symbolic link counts as not a regular file and is
    // refused instead of being replaced by the rename.
    struct stat existing {};
    const bool exists = ::lstat(request.target.c_str(), &existing) == 0;
    if (exists && !request.replace) {
        *error = request.target + " exists (-y replaces it)";
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        *error = request.target + " is not a regular file";
        return false;
    }
    // For "music/song.gym" this is "music/.song.gym.quorv-tool-" and six letters, which mkstemp
    // fills in within temp itself, so temp then names the real file.
    std::string temp = folderOf(request.target) + "/." + nameOf(request.target) + ".quorv-tool-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *error = systemText(("cannot create a file in " + folderOf(request.target)).c_str());
        return false;
    }
    // The mode (and, where the system lets us, the owner): the replaced song's, or what a new
    // file gets under the umask.
    mode_t mode = 0;
    struct stat from {};
    if (!request.modeFrom.empty() && ::stat(request.modeFrom.c_str(), &from) == 0) {
        mode = from.st_mode & 07777;
        if (::fchown(fd, from.st_uid, from.st_gid) != 0) {
            // Only the superuser gives a file away; the caller's own file keeps its owner anyway.
        }
    } else {
        // The umask can only be read by setting it, so it is put back at once. A umask of 022
        // gives mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = writeAll(fd, bytes, size, error);
    // The mode is set after the owner because a change of owner can clear the set-user-ID and
    // set-group-ID bits.
    if (ok && ::fchmod(fd, mode) != 0) {
        ok = false;
        *error = systemText("cannot set the new file's mode");
    }
    // Synced before the rename, so that after a crash the target's name does not stand for data
    // that never reached the disk.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        *error = systemText("cannot write");
    }
    // The close runs in either case, but its error is kept only if nothing failed before.
    if (::close(fd) != 0 && ok) {
        ok = false;
        *error = systemText("cannot write");
    }
    ok = ok && readsBack(temp, bytes, size, error) && showsExpected(temp, expect, error);
    if (ok) {
        // Without -y the name must still be free: renameat2 refuses to replace a file that
        // appeared meanwhile.
        const int flags = request.replace ? 0 : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, request.target.c_str(), flags) != 0) {
            ok = false;
            *error = errno == EEXIST
                         ? request.target + " exists (-y replaces it)"
                         : systemText(("cannot rename the new file to " + request.target).c_str());
        }
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself last. The new file is in place by now, so a
    // failure here is not reported.
    const int folder = ::open(folderOf(request.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

}  // namespace quorv
