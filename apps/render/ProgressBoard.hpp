// ProgressBoard: the progress lines on standard error, one per song in flight, redrawn in place.
//
// Shown only when standard error is a terminal and --quiet was not given. A line holds the song's
// number in a batch (3/24), its file name (not its path), a bar, the percentage, the position and
// length, the speed in x real time and an estimate of the time left, cut to fit the terminal's
// width so that it never wraps. When a song ends its line is drawn a last time and stays; error
// and note lines are printed above the lines in flight. Positions are in pairs (44100 per
// second); a total of 0 means the length is not known and only the position is shown.
//
// RenderReport is what a render tells about itself; a render in this process reports straight
// to the board (BoardReport), a worker process through a pipe (see BatchRunner).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace quorv {

class RenderReport {
public:
    virtual ~RenderReport() = default;
    virtual void started(uint64_t totalPairs) = 0;
    virtual void progressed(uint64_t pairs) = 0;
    virtual void finished(uint64_t pairs) = 0;
    // A whole line for standard error, without its newline.
    virtual void message(const std::string& line) = 0;
};

class ProgressBoard {
public:
    ProgressBoard(bool enabled, size_t songCount);

    void begin(size_t index, const std::string& name, uint64_t totalPairs);
    void update(size_t index, uint64_t pairs);
    void end(size_t index);
    void message(const std::string& line);
    bool enabled() const { return enabled_; }

    // The line for one song, at most width - 1 columns; the name is padded to nameWidth so that
    // the bars of the lines in flight line up.
    static std::string line(size_t index, size_t songCount, const std::string& name, uint64_t pairs,
                            uint64_t total, double elapsedSeconds, size_t width, size_t nameWidth = 0);

private:
    struct Entry {
        std::string name;
        uint64_t total = 0;
        uint64_t pairs = 0;
        std::chrono::steady_clock::time_point start;
    };
    void redraw(const std::string& above, bool force);
    size_t width() const;

    bool enabled_;
    size_t songCount_;
    std::map<size_t, Entry> active_;
    size_t drawn_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

class BoardReport : public RenderReport {
public:
    BoardReport(ProgressBoard& board, size_t index, std::string name)
        : board_(board), index_(index), name_(std::move(name)) {}
    void started(uint64_t totalPairs) override { board_.begin(index_, name_, totalPairs); }
    void progressed(uint64_t pairs) override { board_.update(index_, pairs); }
    void finished(uint64_t pairs) override {
        board_.update(index_, pairs);
        board_.end(index_);
    }
    void message(const std::string& line) override { board_.message(line); }

private:
    ProgressBoard& board_;
    size_t index_;
    std::string name_;
};

}  // namespace quorv
