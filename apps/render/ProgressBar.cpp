/*
 * Keeps one line on standard error current by returning to its start with a carriage return and
 * writing over it. update() compares a key of percentage and second with the last one drawn, while
 * finish() draws regardless and ends the line.
 */
#include "render/ProgressBar.hpp"

#include <algorithm>
#include <cstdio>

namespace quorv {

namespace {

constexpr uint64_t kPairsPerSecond = 44100;
constexpr int kWidth = 30;

std::string minutes(uint64_t pairs) {
    const uint64_t seconds = pairs / kPairsPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

}  // namespace

ProgressBar::ProgressBar(std::string label, uint64_t totalPairs, bool enabled)
    : label_(std::move(label)), total_(totalPairs), enabled_(enabled) {}

void ProgressBar::update(uint64_t pairs) {
    if (!enabled_) return;
    const uint64_t percent = total_ ? std::min<uint64_t>(100, pairs * 100 / total_) : 0;
    // Puts the percentage above the seconds in one number, so 5% at 12 s is 5000012 and a change
    // in either redraws. The starting value of -1 matches no key, so the first update draws.
    const auto key = static_cast<int64_t>(percent * 1000000 + pairs / kPairsPerSecond);
    if (key != lastKey_) {
        lastKey_ = key;
        draw(pairs);
    }
}

void ProgressBar::draw(uint64_t pairs) {
    if (total_ == 0) {
        std::fprintf(stderr, "\r%s %s", label_.c_str(), minutes(pairs).c_str());
    } else {
        const uint64_t percent = std::min<uint64_t>(100, pairs * 100 / total_);
        const auto filled = static_cast<int>(percent * kWidth / 100);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(kWidth, '.');
        std::fprintf(stderr, "\r%s [%s] %3llu%% %s / %s", label_.c_str(), bar.c_str(),
                     static_cast<unsigned long long>(percent), minutes(pairs).c_str(), minutes(total_).c_str());
    }
    std::fflush(stderr);
}

void ProgressBar::finish(uint64_t pairs) {
    if (!enabled_) return;
    // The last line thus shows 100% even if the song ended early; an unknown length stays 0 and
    // shows only the time.
    if (total_ != 0) total_ = pairs;  // the estimate gives way to what was rendered
    draw(pairs);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

}  // namespace quorv
