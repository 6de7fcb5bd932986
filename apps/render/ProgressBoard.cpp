/*
 * Draws a block of progress lines on standard error and redraws it in place with terminal escape
 * codes. begin(), update() and end() keep the songs in flight in active_, ordered by index, and
 * pass through redraw(), which moves up over the drawn_ lines of the last drawing and writes
 * everything again. Finished songs and messages are written above the block and then left to
 * scroll. When the board is disabled, only message() prints.
 */
#include "render/ProgressBoard.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quorv {

namespace {

constexpr double kPairsPerSecond = 44100.0;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Hours appear only from 3600 seconds on: 3725 gives 1:02:05, 125 gives 02:05. Negative times
// count as zero.
std::string minutes(double seconds) {
    const auto whole = static_cast<unsigned long long>(std::max(0.0, seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%02llu:%02llu", whole / 60, whole % 60);
    }
    return text;
}

// A path ending in a slash is returned whole, since nothing follows the slash.
std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

}  // namespace

ProgressBoard::ProgressBoard(bool enabled, size_t songCount) : enabled_(enabled), songCount_(songCount) {}

// Asks the terminal on every call, so a resized window is picked up by the next drawing; COLUMNS
// and then 80 stand in when it gives no width.
size_t ProgressBoard::width() const {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    const char* columns = std::getenv("COLUMNS");
    const long parsed = columns != nullptr ? std::strtol(columns, nullptr, 10) : 0;
    return parsed > 0 ? static_cast<size_t>(parsed) : 80;
}

std::string ProgressBoard::line(size_t index, size_t songCount, const std::string& name, uint64_t pairs,
                                uint64_t total, double elapsed, size_t width, size_t nameWidth) {
    // One column stays free so that the line cannot wrap: redraw() counts one terminal row per
    // song when it moves back up.
    const size_t room = width > 1 ? width - 1 : 0;
    const std::string number = songCount > 1 ? std::to_string(index + 1) + "/" + std::to_string(songCount) + " " : "";
    const double audio = static_cast<double>(pairs) / kPairsPerSecond;
    const double speed = elapsed > 0 ? audio / elapsed : 0;
    char figures[128];
    if (total == 0) {
        std::snprintf(figures, sizeof figures, " %s x%.0f", minutes(audio).c_str(), speed);
    } else {
        const uint64_t percent = std::min<uint64_t>(100, pairs * 100 / total);
        const double left = static_cast<double>(total - std::min(total, pairs)) / kPairsPerSecond;
        const std::string eta = speed > 0 ? " ETA " + minutes(left / speed) : "";
        std::snprintf(figures, sizeof figures, " %3llu%% %s/%s x%.0f%s", static_cast<unsigned long long>(percent),
                      minutes(audio).c_str(), minutes(static_cast<double>(total) / kPairsPerSecond).c_str(), speed,
                      eta.c_str());
    }
    std::string tail = figures;
    std::string shown = fileName(name);
    if (shown.size() < nameWidth) shown.resize(nameWidth, ' ');
    // The name keeps at least 12 columns (cut with '~'); the bar takes what is left, up to 30.
    const size_t fixed = number.size() + tail.size();
    const size_t nameRoom = room > fixed ? room - fixed : 0;
    // The 13 columns are a space, two brackets and at least 10 cells. With 43 columns left and a
    // 20-character name, the bar gets 43 - 20 - 3 = 20 cells; with fewer than 33 left it is
    // dropped.
    if (total != 0 && nameRoom >= shown.size() + 13) {
        const size_t barWidth = std::min<size_t>(30, nameRoom - shown.size() - 3);
        // Capping pairs at total keeps filled within barWidth, so the subtraction below cannot
        // wrap when a song outruns its estimate.
        const auto filled = static_cast<size_t>(std::min<uint64_t>(total, pairs) * barWidth / total);
        tail = " [" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]" + tail;
    }
    if (shown.size() > nameRoom) {
        shown = nameRoom >= 2 ? shown.substr(0, nameRoom - 1) + "~" : "";
    }
    std::string out = number + shown + tail;
    if (out.size() > room) out.resize(room);
    return out;
}

void ProgressBoard::begin(size_t index, const std::string& name, uint64_t totalPairs) {
    if (!enabled_) return;
    active_[index] = {name, totalPairs, 0, std::chrono::steady_clock::now()};
    redraw("", true);
}

void ProgressBoard::update(size_t index, uint64_t pairs) {
    if (!enabled_) return;
    const auto found = active_.find(index);
    if (found == active_.end()) return;
    found->second.pairs = pairs;
    redraw("", false);
}

void ProgressBoard::end(size_t index) {
    if (!enabled_) return;
    const auto found = active_.find(index);
    if (found == active_.end()) return;
    // Copied because the entry is erased before the drawing; otherwise the song would appear both
    // as a finished line and among those in flight.
    const Entry entry = found->second;
    active_.erase(found);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - entry.start).count();
    const uint64_t total = entry.total == 0 ? 0 : entry.pairs;  // the line ends at what was rendered
    redraw(line(index, songCount_, entry.name, entry.pairs, total, elapsed, width()) + "\n", true);
}

void ProgressBoard::message(const std::string& text) {
    if (!enabled_) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        return;
    }
    redraw(text + "\n", true);
}

// The text in above must be empty or end with a newline, as end() and message() ensure, because
// the loop steps from one newline to the next.
void ProgressBoard::redraw(const std::string& above, bool force) {
    const auto now = std::chrono::steady_clock::now();
    // Skipping a drawing loses nothing: update() has already stored the position, and the next
    // redraw shows it.
    if (!force && now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
    std::string out;
    // The cursor rests below the block, so moving up drawn_ rows reaches its first line.
    if (drawn_ > 0) out += "\r\x1b[" + std::to_string(drawn_) + "A";
    // Lines printed above the board are cleared to their end, as they may be shorter.
    for (size_t begin = 0; begin < above.size();) {
        const size_t end = above.find('\n', begin);
        out += above.substr(begin, end - begin) + "\x1b[K\n";
        begin = end + 1;
    }
    const size_t columns = width();
    size_t nameWidth = 0;
    for (const auto& [index, entry] : active_) nameWidth = std::max(nameWidth, fileName(entry.name).size());
    for (const auto& [index, entry] : active_) {
        const double elapsed = std::chrono::duration<double>(now - entry.start).count();
        out += line(index, songCount_, entry.name, entry.pairs, entry.total, elapsed, columns, nameWidth) + "\x1b[K\n";
    }
    // Clears rows left from a taller block, then records the new height for the next move up.
    out += "\x1b[J";
    drawn_ = active_.size();
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace quorv
