// LoadedModule: the built module loaded as a dynamic library (dlopen, or LoadLibrary on Windows)
// and reached only through kmp_GetTestModule, as a host media player reaches it. Shared by the
// module tests and the bad-input and resource tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ModuleLoader.hpp"
#include "module/ModuleRecord.hpp"

namespace quorv::test {

class LoadedModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        library_ = ModuleLoader::load(QUORV_MODULE_PATH, &error);
        ASSERT_NE(library_, nullptr) << error;
        auto get = reinterpret_cast<QuorvGetModule>(library_->symbol("kmp_GetTestModule"));
        ASSERT_NE(get, nullptr);
        record_ = get();
    }
    static void TearDownTestSuite() { library_.reset(); }
    void SetUp() override { ASSERT_NE(record_, nullptr); }

    static QuorvHandle openBytes(const std::vector<uint8_t>& bytes, SoundInfo* info) {
        return record_->openFromBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), info);
    }
    // One render call of the given capacity; returns the bytes it wrote.
    static std::vector<uint8_t> renderBytes(QuorvHandle h, uint32_t bytes) {
        std::vector<uint8_t> out(bytes);
        out.resize(record_->render(h, out.data(), bytes));
        return out;
    }
    // Renders in blocks of blockBytes until the song ends or maxBytes are out; returns the PCM.
    static std::vector<uint8_t> renderAll(QuorvHandle h, uint32_t blockBytes, size_t maxBytes) {
        std::vector<uint8_t> pcm;
        std::vector<uint8_t> block(blockBytes);
        while (pcm.size() < maxBytes) {
            const uint32_t got = record_->render(h, block.data(), blockBytes);
            pcm.insert(pcm.end(), block.begin(), block.begin() + got);
            if (got < blockBytes - blockBytes % 4) {
                break;
            }
        }
        return pcm;
    }

    static inline std::unique_ptr<ModuleLoader> library_;
    static inline const ModuleRecord* record_ = nullptr;
};

}  // namespace quorv::test
