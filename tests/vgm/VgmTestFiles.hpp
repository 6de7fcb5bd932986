// Reading the VGM corpus in tests: its folder (QUORV_VGM_CORPUS_DIR from the environment, else the
// build's), and whole files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorv::test {

inline std::string vgmCorpusDir() {
    const char* dir = std::getenv("QUORV_VGM_CORPUS_DIR");
    return dir != nullptr ? dir : QUORV_VGM_CORPUS_DIR;
}

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quorv::test
