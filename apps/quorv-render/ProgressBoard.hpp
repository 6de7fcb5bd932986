// ProgressBoard: what standard error shows of the songs being rendered.
//
// On a terminal (Mode::Lines) it draws one line per song in flight, redrawn in place: the song's
// number in a batch (3/24), its file name (not its path), a bar, the percentage, the position and
// length, the speed in x real time and the time left. The line fits the width (COLUMNS when set,
// else the terminal's, else 80) without wrapping: as the width shrinks the speed goes first, then
// the position, then the time left, so that a name of at least 10 columns and a bar of 8 remain
// down to 40 columns. When a song ends its line is drawn a last time and stays, saying whether
// the song was interrupted or failed. Elsewhere (Mode::Summaries) each song that finishes gets one
// line: its name, output, length, the time it took and the speed. Mode::Silent (--quiet) shows no
// progress. Error and note lines are printed in every mode, above the lines in flight. Positions
// are in pairs (44100 per second); a total of 0 means the length is not known and only the
// position is shown.
//
// RenderReport is what a render tells about itself; a render in this process reports straight
// to the board (BoardReport), a worker process through a pipe (see BatchRunner). The runner, which
// knows how a song ended, tells the board with end().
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
    // A whole line for standard error, without its newline.
    virtual void message(const std::string& line) = 0;
};

class ProgressBoard {
public:
    enum class Mode { Silent, Summaries, Lines };
    enum class End { Finished, Failed, Interrupted };

    ProgressBoard(Mode mode, size_t songCount);

    void begin(size_t index, const std::string& name, const std::string& output, uint64_t totalPairs);
    void update(size_t index, uint64_t pairs);
    void end(size_t index, End how);
    void message(const std::string& line);

    // The columns a line may take: COLUMNS when it is a positive number, else the terminal's
    // width on standard error, else 80.
    static size_t width();
    // The line for one song, at most width - 1 columns; the name is padded to nameWidth so that
    // the bars of the lines in flight line up. state is null while the song plays (the line
    // then shows the time left), "" once it has finished, else the word shown after the
    // percentage ("interrupted", "failed").
    static std::string line(size_t index, size_t songCount, const std::string& name, uint64_t pairs,
                            uint64_t total, double elapsedSeconds, size_t width, size_t nameWidth = 0,
                            const char* state = nullptr);

private:
    struct Entry {
        std::string name;
        std::string output;
        uint64_t total = 0;
        uint64_t pairs = 0;
        std::chrono::steady_clock::time_point start;
    };
    void redraw(const std::string& above, bool force);

    Mode mode_;
    size_t songCount_;
    std::map<size_t, Entry> active_;
    size_t drawn_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

class BoardReport : public RenderReport {
public:
    BoardReport(ProgressBoard& board, size_t index, std::string name, std::string output)
        : board_(board), index_(index), name_(std::move(name)), output_(std::move(output)) {}
    void started(uint64_t totalPairs) override { board_.begin(index_, name_, output_, totalPairs); }
    void progressed(uint64_t pairs) override { board_.update(index_, pairs); }
    void message(const std::string& line) override { board_.message(line); }

private:
    ProgressBoard& board_;
    size_t index_;
    std::string name_;
    std::string output_;
};

}  // namespace quorv
