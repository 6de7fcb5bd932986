#include "player/WholeFile.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>

namespace quorv {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

OpenError cannotOpen(int* systemError, int reason) {
    if (systemError != nullptr) {
        *systemError = reason != 0 ? reason : EIO;
    }
    return OpenError::CannotOpen;
}

// The position in 64 bits. On Windows long is 32 bits and ftell keeps only the low 32 bits of a
// position, so a file of 4 GiB + 8 bytes would read as 8 bytes long.
int64_t tellPosition(std::FILE* f) {
#ifdef _WIN32
    return ftello64(f);
#else
    return ftello(f);
#endif
}

}  // namespace

OpenError readWholeFile(const char* path, WholeFile& file, int* systemError) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f) {
        return cannotOpen(systemError, errno);
    }
    if (std::fseek(f.get(), 0, SEEK_END) != 0) {
        return cannotOpen(systemError, errno);
    }
    const int64_t position = tellPosition(f.get());
    if (position < 0) {
        return cannotOpen(systemError, errno);
    }
    if (static_cast<uint64_t>(position) > std::numeric_limits<uint32_t>::max()) {
        // A directory opens as a stream whose end lies far away; a one-byte read tells it apart
        // from a really large file and gives the true reason.
        std::rewind(f.get());
        errno = 0;
        if (std::fgetc(f.get()) == EOF && std::ferror(f.get()) && errno != 0) {
            return cannotOpen(systemError, errno);
        }
        return cannotOpen(systemError, EFBIG);
    }
    const uint32_t size = static_cast<uint32_t>(position);
    if (size < 4) {
        return OpenError::TooShort;
    }
    if (std::fseek(f.get(), 0, SEEK_SET) != 0) {
        return cannotOpen(systemError, errno);
    }
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t{size} + kWholeFileSpareBytes]);
    if (!bytes) {
        return OpenError::OutOfMemory;
    }
    errno = 0;
    if (std::fread(bytes.get(), 1, size, f.get()) != size) {
        return cannotOpen(systemError, errno);
    }
    file.bytes = std::move(bytes);
    file.size = size;
    return OpenError::None;
}

}  // namespace quorv
