/*
 * Builds the text shown on standard error while songs render, and rewrites it in place on a
 * terminal. begin() enters a song in active_, update() moves its position and end() takes it out;
 * the last two ignore an index that was not begun. In Lines mode all text goes through redraw(),
 * which uses drawn_ to climb back over the rows of the last draw, so other writes to standard
 * error would upset the count. line() keeps no state and lays out one song for a given width.
 */
#include "quorv-render/ProgressBoard.hpp"

#include <quorv/quorv.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "quorv-render/SongInfo.hpp"

namespace quorv {

namespace {

constexpr double kPairsPerSecond = QUORV_RATE;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr size_t kShortestName = 10;
constexpr size_t kShortestBar = 8;
constexpr size_t kLongestBar = 30;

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

// Renders take seconds or less, so the time left is shown to a tenth below 10 s.
std::string timeLeft(double seconds) {
    char text[32];
    // The bounds sit where rounding would change the look: 9.96 would print as 10.0s, so it goes
    // to the next case as 10s, and 59.5 would print as 60s, so it goes to minutes(), which shows
    // 00:59.
    if (seconds < 9.95) {
        std::snprintf(text, sizeof text, "%.1fs", std::max(0.0, seconds));
    } else if (seconds < 59.5) {
        std::snprintf(text, sizeof text, "%.0fs", seconds);
    } else {
        return minutes(seconds);
    }
    return text;
}

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ProgressBoard::ProgressBoard(Mode mode, size_t songCount) : mode_(mode), songCount_(songCount) {}

size_t ProgressBoard::width() {
    const char* columns = std::getenv("COLUMNS");
    // strtol gives 0 for text without a leading number, so an unset or unusable COLUMNS falls
    // through to the terminal's own width.
    const long parsed = columns != nullptr ? std::strtol(columns, nullptr, 10) : 0;
    if (parsed > 0) {
        return static_cast<size_t>(parsed);
    }
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

std::string ProgressBoard::line(size_t index, size_t songCount, const std::string& name, uint64_t pairs,
                                uint64_t total, double elapsed, size_t width, size_t nameWidth,
                                const char* state) {
    // The last column stays free so that the terminal does not wrap: redraw() counts one screen
    // row per song.
    const size_t room = width > 1 ? width - 1 : 0;
    const std::string number =
        songCount > 1 ? std::to_string(index + 1) + "/" + std::to_string(songCount) + " " : "";
    const double audio = static_cast<double>(pairs) / kPairsPerSecond;
    const double speed = elapsed > 0 ? audio / elapsed : 0;
    char text[64];
    // What every line keeps: the number, the name, the percentage and how the song ended.
    std::string kept;
    if (total != 0) {
        std::snprintf(text, sizeof text, " %3llu%%",
                      static_cast<unsigned long long>(std::min<uint64_t>(100, pairs * 100 / total)));
        kept = text;
    }
    if (state != nullptr && *state != '\0') kept += std::string(" ") + state;
    // What goes as the width shrinks: the speed first, then the position, then the time left.
    std::string clock = " " + minutes(audio);
    if (total != 0) clock += "/" + minutes(static_cast<double>(total) / kPairsPerSecond);
    std::snprintf(text, sizeof text, " x%.0f", speed);
    std::string rate = text;
    std::string eta;
    // An empty state still counts as ended here: it adds no word, yet being non-null it drops the
    // time left.
    if (state == nullptr && total != 0 && speed > 0) {
        // Audio left divided by speed: 60 s of song still to come at x20 shows ETA 3.0s.
        eta =
            " ETA " + timeLeft(static_cast<double>(total - std::min(total, pairs)) / kPairsPerSecond / speed);
    }
    const std::string file = fileName(name);
    std::string shown = file;
    if (shown.size() < nameWidth) shown.resize(nameWidth, ' ');
    const size_t shortestName = std::min(shown.size(), kShortestName);
    const size_t barFrame = total != 0 ? kShortestBar + 3 : 0;  // " [" and "]"
    auto used = [&] { return number.size() + kept.size() + clock.size() + rate.size() + eta.size(); };
    // used() reads the strings afresh at each step, so a later part goes only if clearing the
    // earlier ones did not make room for the shortest name and bar.
    for (std::string* part : {&rate, &clock, &eta}) {
        if (used() + shortestName + barFrame > room) part->clear();
    }
    const bool bar = total != 0 && used() + shortestName + barFrame <= room;
    const size_t left = room > used() ? room - used() : 0;
    const size_t nameRoom = bar ? left - barFrame : left;
    if (shown.size() > nameRoom) {
        // Padding goes first; a name that still does not fit is cut, with '~' where it was cut.
        shown = file.size() <= nameRoom ? shown.substr(0, nameRoom)
                : nameRoom >= 2         ? file.substr(0, nameRoom - 1) + "~"
                                        : "";
    }
    std::string out = number + shown;
    if (bar) {
        // nameRoom has set aside barFrame, which is 11 here, so at least 8 cells are left and the
        // subtraction cannot wrap.
        const size_t barWidth = std::min(kLongestBar, left - shown.size() - 3);
        // Half of the total fills 15 cells of 30; the min keeps filled from passing barWidth,
        // which would wrap the count of dots.
        const auto filled = static_cast<size_t>(std::min<uint64_t>(total, pairs) * barWidth / total);
        out += " [" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]";
    }
    out += kept + clock + rate + eta;
    if (out.size() > room) out.resize(room);
    return out;
}

void ProgressBoard::begin(size_t index, const std::string& name, const std::string& output,
                          uint64_t totalPairs) {
    if (mode_ == Mode::Silent) return;
    // Summaries mode stores the song without drawing it, so that end() has its name, start time
    // and last position to print.
    active_[index] = {name, output, totalPairs, 0, std::chrono::steady_clock::now()};
    if (mode_ == Mode::Lines) redraw("", true);
}

void ProgressBoard::update(size_t index, uint64_t pairs) {
    const auto found = active_.find(index);
    if (found == active_.end()) return;
    found->second.pairs = pairs;
    if (mode_ == Mode::Lines) redraw("", false);
}

void ProgressBoard::end(size_t index, End how) {
    const auto found = active_.find(index);
    if (found == active_.end()) return;
    // Copied because erase() destroys the map's entry, and erased before drawing so that redraw()
    // does not show the song again among those in flight.
    const Entry entry = found->second;
    active_.erase(found);
    const double elapsed = secondsSince(entry.start);
    const std::string number =
        songCount_ > 1 ? std::to_string(index + 1) + "/" + std::to_string(songCount_) + " " : "";
    if (mode_ == Mode::Summaries) {
        if (how != End::Finished) return;  // its error line, or the batch's last line, says so
        char figures[96];
        std::snprintf(figures, sizeof figures, ": %s in %.2f s (x%.0f)",
                      SongInfo::clock(entry.pairs * 1000 / QUORV_RATE).c_str(), elapsed,
                      elapsed > 0 ? static_cast<double>(entry.pairs) / kPairsPerSecond / elapsed : 0.0);
        const std::string output = entry.output == "-" ? "standard output" : entry.output;
        std::fprintf(stderr, "%s%s -> %s%s\n", number.c_str(), entry.name.c_str(), output.c_str(), figures);
        std::fflush(stderr);
        return;
    }
    // A finished line ends at what was rendered, which may fall short of an estimate.
    const uint64_t total = how == End::Finished && entry.total != 0 ? entry.pairs : entry.total;
    const char* state = how == End::Finished ? "" : how == End::Failed ? "failed" : "interrupted";
    // The ended line goes out as text above the board, so it stays, while later redraws touch only
    // the rows below it.
    redraw(line(index, songCount_, entry.name, entry.pairs, total, elapsed, width(), 0, state) + "\n", true);
}

void ProgressBoard::message(const std::string& text) {
    if (mode_ != Mode::Lines) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        return;
    }
    // Printed directly, the text would land below the drawn rows and shift them from where drawn_
    // expects them.
    redraw(text + "\n", true);
}

// Each draw leaves the cursor at the start of the row below the last song, which is where the next
// one starts its climb.
void ProgressBoard::redraw(const std::string& above, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
    std::string out;
    if (drawn_ > 0) out += "\r\x1b[" + std::to_string(drawn_) + "A";
    // Lines printed above the board are cleared to their end, as they may be shorter.
    for (size_t begin = 0; begin < above.size();) {
        // The text in above must be empty or end in a newline: without one, end is npos, begin
        // wraps to 0 and the loop would not end.
        const size_t end = above.find('\n', begin);
        out += above.substr(begin, end - begin) + "\x1b[K\n";
        begin = end + 1;
    }
    const size_t columns = width();
    size_t nameWidth = 0;
    for (const auto& [index, entry] : active_) nameWidth = std::max(nameWidth, fileName(entry.name).size());
    for (const auto& [index, entry] : active_) {
        const double elapsed = std::chrono::duration<double>(now - entry.start).count();
        out += line(index, songCount_, entry.name, entry.pairs, entry.total, elapsed, columns, nameWidth) +
               "\x1b[K\n";
    }
    // Clears rows left over from a draw with more songs than now.
    out += "\x1b[J";
    drawn_ = active_.size();
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace quorv
