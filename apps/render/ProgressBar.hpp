// ProgressBar: one self-redrawing line on standard error while a song renders.
//
// Shown only when standard error is a terminal and --quiet was not given; redraws only when the
// shown percentage or second changes. Positions are in output pairs (44100 per second); a total
// of 0 means the length is unknown and only the time is shown.
#pragma once

#include <cstdint>
#include <string>

namespace quorv {

class ProgressBar {
public:
    ProgressBar(std::string label, uint64_t totalPairs, bool enabled);
    void update(uint64_t pairs);
    void finish(uint64_t pairs);

private:
    void draw(uint64_t pairs);
    std::string label_;
    uint64_t total_;
    bool enabled_;
    int64_t lastKey_ = -1;
};

}  // namespace quorv
