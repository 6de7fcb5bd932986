/*
 * Plays songs one after another through SDL. playOne opens a song, hands a PlayState to SDL's
 * audio thread and then loops on the main thread, drawing the position line and reading keys. The
 * audio thread renders in fillAudio and moves the position on; a seek on the main thread moves the
 * song and replaces the stream. Both touch the same state, so the main thread takes the device
 * lock whenever the device may be running. Without SDL a stub that reports the lack is built
 * instead.
 */
#include "quorv-render/SoundOutput.hpp"

#include <cstdio>

#include "quorv-render/RenderJob.hpp"

#if QUORV_RENDER_PLAY

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "quorv-render/PcmStream.hpp"
#include "quorv-render/ProgressBoard.hpp"

namespace quorv {

namespace {

constexpr uint64_t kPairsPerSecond = QUORV_RATE;
// In pairs, like the positions it is added to.
constexpr uint64_t kSeekStep = 10 * kPairsPerSecond;

// What the audio callback reads; touched by the main thread only under the device's lock.
struct PlayState {
    Playback playback;
    std::unique_ptr<PcmStream> stream;
    // Counts from the song's start, not from where playing began, so it can be compared with end
    // and shown as it is.
    uint64_t position = 0;  // the next pair to be rendered, in the whole song
    uint64_t end = 0;       // the pair at which the song stops (QUORV_ENDLESS: never)
    size_t block = 4096;
    // Set by the callback when the stream runs dry; the main loop polls it to leave.
    bool ended = false;
};

// Makes a fresh stream from the song's present place, limited to the pairs left. Call it after
// position is set, and under the device lock once the device runs. The inner min keeps the
// unsigned subtraction from wrapping when position is past end: end 500 and position 520 leave 0.
void restartStream(PlayState& state) {
    const uint64_t left =
        state.end == QUORV_ENDLESS ? QUORV_ENDLESS : state.end - std::min(state.end, state.position);
    state.stream =
        std::make_unique<PcmStream>(state.playback.song.get(),
                                    left == QUORV_ENDLESS ? std::nullopt : std::optional<uint64_t>(left),
                                    state.block);
}

// Runs on SDL's audio thread with the device locked. It has to fill the whole buffer, whatever the
// stream still holds.
extern "C" void fillAudio(void* user, Uint8* out, int length) {
    auto& state = *static_cast<PlayState*>(user);
    const auto count = static_cast<size_t>(length);
    size_t done = 0;
    if (!state.ended) {
        // Blocks of at most `block` bytes, as a render reads them.
        while (done < count) {
            const size_t want = std::min(count - done, state.block);
            const size_t got = state.stream->read(out + done, want);
            done += got;
            // A short read means the stream is over. If the song ends exactly at a buffer's edge,
            // the next call reads 0 bytes and notices it then.
            if (got < want) {
                state.ended = true;
                break;
            }
        }
        // A pair is two 16-bit samples, 4 bytes: a full buffer of 8192 bytes moves the position by
        // 2048.
        state.position += done / 4;
    }
    // Silence for the rest of the buffer, and for the whole of it once the song has ended, since
    // SDL plays whatever is left there.
    std::memset(out + done, 0, count - done);
}

// The controlling terminal in single-key mode while a song plays (standard input may hold a
// song); put back as it was afterwards. Without a terminal there are no keys.
class KeyReader {
public:
    KeyReader() : fd_(::open("/dev/tty", O_RDONLY | O_CLOEXEC)) {
        // The settings are saved before they are changed. If that fails, the terminal is left
        // alone and the destructor restores nothing.
        terminal_ = fd_ >= 0 && ::tcgetattr(fd_, &saved_) == 0;
        if (terminal_) {
            termios raw = saved_;
            // Without ICANON a key arrives without Enter, and without ECHO it does not spoil the
            // position line. VMIN and VTIME of 0 make a read return at once; the waiting is done
            // by poll.
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            ::tcsetattr(fd_, TCSANOW, &raw);
        }
    }
    ~KeyReader() {
        if (terminal_) ::tcsetattr(fd_, TCSANOW, &saved_);
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would restore the terminal and close the descriptor a second time.
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    // The next key within timeoutMs: a character, or 'L' / 'R' for the arrows; 0 for none.
    char next(int timeoutMs) {
        // Still waits the full time, so the caller's loop keeps its pace instead of spinning.
        if (!terminal_) {
            ::poll(nullptr, 0, timeoutMs);
            return 0;
        }
        pollfd input{fd_, POLLIN, 0};
        if (::poll(&input, 1, timeoutMs) <= 0) return 0;
        char key = 0;
        if (::read(fd_, &key, 1) != 1) return 0;
        // Arrow keys arrive as Escape, '[' and a letter: C is right, D is left. The two bytes get
        // 50 ms to follow, so a lone Escape gives 0 and does not block.
        if (key != '\x1b') return key;
        char sequence[2] = {};
        pollfd more{fd_, POLLIN, 0};
        if (::poll(&more, 1, 50) <= 0 || ::read(fd_, sequence, 2) != 2 || sequence[0] != '[') return 0;
        return sequence[1] == 'C' ? 'R' : sequence[1] == 'D' ? 'L' : 0;
    }

private:
    int fd_;
    bool terminal_ = false;
    termios saved_{};
};

// Finished is the only end after which playOne waits for the buffered sound; the others stop at
// once. Next and Finished both let playSongs go on.
enum class PlayEnd { Finished, Next, Quit, Failed, Interrupted };

PlayEnd playOne(const SongSource& source, const RenderOptions& options, size_t index, size_t count,
                bool showLine) {
    std::string error;
    std::string note;
    std::optional<Playback> playback =
        Playback::open(source, options, options.mutedChips, options.mutedVoices, &error, &note);
    if (!playback) {
        // Asked first, so that an interruption while opening is not reported as a fault of the
        // song.
        if (interrupted()) return PlayEnd::Interrupted;
        std::fprintf(stderr, "%s\n", errorLine(source.name, error).c_str());
        return PlayEnd::Failed;
    }
    // SDL gets a pointer to this object, so it must stay in place until the device is closed.
    PlayState state;
    state.position = playback->reachedPairs;
    // totalPairs counts from the place where playing starts: reached 100 and total 400 give end
    // 500. The endless marker must not be added to.
    state.end =
        playback->totalPairs == QUORV_ENDLESS ? QUORV_ENDLESS : playback->reachedPairs + playback->totalPairs;
    state.block = options.blockBytes;
    state.playback = std::move(*playback);
    restartStream(state);
    if (!options.quiet) {
        for (const std::string& line : {note, unplayedNote(state.playback.song.get())}) {
            if (!line.empty()) std::fprintf(stderr, "%s: %s\n", source.name.c_str(), line.c_str());
        }
    }

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kPairsPerSecond);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 2048;
    want.callback = fillAudio;
    want.userdata = &state;
    SDL_AudioSpec have{};
    // The last 0 allows no changes to the format, so SDL converts if the hardware differs and the
    // callback can rely on 16-bit stereo at the asked rate.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        std::fprintf(
            stderr, "%s\n",
            errorLine(source.name, std::string("cannot open the audio output: ") + SDL_GetError()).c_str());
        return PlayEnd::Failed;
    }
    KeyReader keys;
    bool paused = false;
    // A device opens paused; the callback starts only here, after the state is complete.
    SDL_PauseAudioDevice(device, 0);
    PlayEnd result = PlayEnd::Finished;
    // "2/5 song - Its Title", the title when the song's header gives one.
    const std::string title = SongTexts::of(state.playback.song.get()).title;
    const std::string heading =
        (count > 1 ? std::to_string(index + 1) + "/" + std::to_string(count) + " " : "") + source.baseName() +
        (title.empty() ? "" : " - " + title);
    for (;;) {
        // Copies the two values and lets go, so that writing to the terminal does not hold up the
        // audio thread.
        SDL_LockAudioDevice(device);
        const bool ended = state.ended;
        const uint64_t position = state.position;
        SDL_UnlockAudioDevice(device);
        if (ended) break;
        if (interrupted()) {
            result = PlayEnd::Interrupted;
            break;
        }
        if (showLine) {
            const std::string length =
                state.end == QUORV_ENDLESS ? "endless" : SongInfo::clock(state.end * 1000 / kPairsPerSecond);
            std::string figures = " ";
            figures.append(SongInfo::clock(position * 1000 / kPairsPerSecond)).append(" / ").append(length);
            if (paused) figures.append(" (paused)");
            // The heading gives way to the figures on a narrow terminal; the line never wraps.
            const size_t room = ProgressBoard::width() - 1;
            // With 80 columns room is 79; figures of 22 characters leave the heading 57.
            std::string shown = heading;
            if (shown.size() + figures.size() > room)
                shown.resize(room > figures.size() ? room - figures.size() : 0);
            // Returns to the line's start and clears what a longer earlier line left behind it.
            std::fprintf(stderr, "\r%s%s\x1b[K", shown.c_str(), figures.c_str());
            std::fflush(stderr);
        }
        // Also sets the pace: the line is drawn again about ten times a second.
        const char key = keys.next(100);
        if (key == 'q' || key == 'Q') {
            result = PlayEnd::Quit;
            break;
        }
        if (key == 'n' || key == 'N') {
            result = PlayEnd::Next;
            break;
        }
        if (key == ' ') {
            paused = !paused;
            SDL_PauseAudioDevice(device, paused ? 1 : 0);
        } else if (key == 'L' || key == 'R') {
            // The callback must not render while the song is moved and its stream replaced. The
            // lock works while paused too, so seeking is possible then.
            SDL_LockAudioDevice(device);
            // Going back stops at 0: from 4 s, the step is cut to 4 s. Going forward is held to
            // end below.
            uint64_t target = key == 'R' ? state.position + kSeekStep
                                         : state.position - std::min(state.position, kSeekStep);
            if (state.end != QUORV_ENDLESS) target = std::min(target, state.end);
            uint64_t reached = 0;
            quorv_seek_pairs(state.playback.song.get(), target,
                             options.fastSeek ? QUORV_SEEK_FAST : QUORV_SEEK_EXACT, &reached);
            // Uses where the library really landed, which a fast seek may place away from the
            // target.
            state.position = reached;
            restartStream(state);
            SDL_UnlockAudioDevice(device);
        }
    }
    // With 2048 samples at 48000 Hz the wait is 42 ms plus 20. The test for a positive rate keeps
    // the division from failing on 0.
    if (result == PlayEnd::Finished) {
        // What the callback last delivered is still in the device's buffer: let it be heard.
        SDL_Delay(static_cast<Uint32>(have.samples * 1000 /
                                      static_cast<unsigned>(have.freq > 0 ? have.freq : QUORV_RATE)) +
                  20);
    }
    // Ends the callbacks before state goes out of scope with the song and the stream.
    SDL_CloseAudioDevice(device);
    if (showLine) std::fprintf(stderr, "\n");
    return result;
}

}  // namespace

int playSongs(const std::vector<SongSource>& sources, const RenderOptions& options) {
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "quorv-render: cannot start the audio output: %s\n", SDL_GetError());
        return 1;
    }
    // The line redraws itself with control codes, so it is kept out of logs and pipes.
    const bool showLine = !options.quiet && ::isatty(STDERR_FILENO) != 0;
    int status = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        const PlayEnd end = playOne(sources[i], options, i, sources.size(), showLine);
        // A song that fails does not stop the ones after it, but the status stays 1, also if the
        // user quits later. An interruption replaces it.
        if (end == PlayEnd::Failed) status = 1;
        if (end == PlayEnd::Quit) break;
        if (end == PlayEnd::Interrupted) {
            status = interruptStatus();
            break;
        }
    }
    SDL_Quit();
    return status;
}

}  // namespace quorv

#else

namespace quorv {

int playSongs(const std::vector<SongSource>&, const RenderOptions&) {
    std::fprintf(stderr, "quorv-render: --play is not available: this build has no SDL2 (libsdl2-dev)\n");
    return 1;
}

}  // namespace quorv

#endif
