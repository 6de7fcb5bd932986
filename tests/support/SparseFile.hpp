// growPast4GiB: makes a file 2^32 + extra bytes long without writing the bytes (a sparse file), for
// the tests of file sizes that do not fit 32 bits. False where the file system cannot.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

namespace quorv::test {

inline bool growPast4GiB(const std::string& path, uint32_t extra) {
#ifdef _WIN32
    // The Windows runtime's truncate takes a 32-bit size; its 64-bit sibling reaches past 4 GiB.
    return ::truncate64(path.c_str(), (off64_t{1} << 32) + extra) == 0;
#else
    return ::truncate(path.c_str(), (off_t{1} << 32) + extra) == 0;
#endif
}

}  // namespace quorv::test
