// Song: the C++ interface for programs that embed the player directly (our host programs, the
// tests, the benchmarks and the public C API). It opens a song of any format the library plays
// and holds its SongPlayer; the module's C entry points are a thin layer over the same SongPlayer.
//
// Positions are in output pairs (44100 per second) or in frames (1/60 s, 735 pairs). Failures are
// plain results: open returns null and says why through OpenError; nothing throws.
//
// A Song is reproducible: its YM2413 rhythm noise draws from its own generator, so its PCM does
// not depend on what other songs in the process do, and the seeks by pairs (seekPairs) land on the
// same PCM as a fresh open followed by the same seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gym/SongTags.hpp"
#include "player/ChipSet.hpp"
#include "player/SongTypes.hpp"
#include "vgm/VgmChipReport.hpp"

namespace quorv {

class SongPlayer;
class SongSource;

// What a song is, from a file's first bytes: a GYMX header (packed or not), or a plain stream. A
// stream is taken for a song when a frame end comes before its first byte that is no command; a
// plain stream, having no magic to vouch for it, also needs every byte looked at to be a command
// or an operand, and a chip write among them. kProbeBytes bytes (or the whole file when it is
// shorter) always give an answer: NeedMore only comes from fewer. A GYMX magic with fewer bytes
// than its header is TruncatedHeader: the whole file, if they are all of it, is a damaged song.
// A VGM file ("Vgm ") is a song when its header names a chip quorv plays (TruncatedHeader below
// its first 0x40 bytes); a VGZ file (gzip) is one until its open unpacks it.
enum class ProbeAnswer { Song, NotASong, NeedMore, TruncatedHeader };
inline constexpr size_t kProbeBytes = 1024;
ProbeAnswer probeSong(const uint8_t* data, size_t size, SongForm* form);

struct SongFacts {
    SongForm form = SongForm::Plain;
    uint32_t lengthMs = 0;    // as reported to a host
    uint32_t frameCount = 0;  // frame ends before the end of data (a VGM song: 735 pairs each, the last cut)
    uint32_t loopFrame = 0;   // from the header; 0 = no loop
    bool loops = false;       // the loop point is in effect
    uint32_t chipsWritten = 0;  // ChipMask bits of the chips the stream has commands for
    uint32_t version = 0;       // a VGM song's version in BCD (0x171 is 1.71); 0 for a GYM song
    uint32_t chipsPlayed = kChipFm | kChipPsg | kChipOpll;  // ChipMask bits of the chips it plays
    ChipClocks chips{};                  // the clocks and kinds the chips play at (a GYM song: the design's)
    std::vector<UnplayedChip> unplayed;  // chips a VGM song names that are not played
};

enum class SeekMode {
    Fast,   // register writes replayed from the start without synthesis
    Exact,  // synthesis run up to the target and discarded: the audio of playing there
};

class Song {
public:
    static constexpr uint64_t kEndless = UINT64_MAX;
    static constexpr int32_t kModuleFade = -1;

    ~Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // Open a song file; on failure returns null and sets *error (and *systemError for CannotOpen)
    // and *reason, the one-line reason: describeOpenError's, and for NotASong which byte ends the
    // stream before its first frame end ("not a GYM song: no frames (first byte 0x23 is not a
    // command)"). A stream with no frame end is no song; the module's own open still plays it.
    // A VGM or VGZ song is told by its first bytes, whatever its name, and its reason is its
    // loader's ("not a VGZ song: the gzip data is damaged", "uses only chips quorv does not
    // play: AY8910"); anything else is a GYM song.
    static std::unique_ptr<Song> openFile(const std::string& path, OpenError* error = nullptr,
                                          int* systemError = nullptr, std::string* reason = nullptr);
    static std::unique_ptr<Song> openMemory(const uint8_t* data, size_t size, OpenError* error = nullptr,
                                            std::string* reason = nullptr);

    const SongFacts& facts() const;
    // Playback comes back to the loop point.
    bool repeats() const;
    // The GYMX header's texts (none for a plain song).
    const SongTags& tags() const { return tags_; }
    // The voices the song makes heard (player/Voices.hpp); worked out once.
    uint32_t voicesUsed() const;

    // Render up to count pairs (left, right interleaved) into out; returns the pairs written,
    // fewer than count only when the song ended. A null out advances without copying.
    uint32_t render(int16_t* out, uint32_t count);

    // Seek as the module's setPosition does; returns the position reached in milliseconds.
    uint32_t seekMs(uint32_t ms);
    // Seek to a frame as the module does; returns the frame count reached (the player's
    // framesPlayed).
    uint32_t seekFrame(uint32_t frame);
    // Seek to a pair from the start (past the end: to the end), from the start every time for
    // a fast seek and for an exact seek behind the position or after a fast seek; returns the
    // position of the next pair rendered.
    uint64_t seekPairs(uint64_t pair, SeekMode mode);
    // The position of the next pair rendered, counted from the start.
    uint64_t tellPairs() const { return position_; }

    // Looped songs: 0 = loop forever (the module's behaviour, the default); N = hear the loop
    // section N times in full, then fade out. A VGM song's header may scale N (its loop
    // modifier and base: VgmHeader::loopPasses).
    void setLoopLimit(uint32_t passes);
    // The fade after the last loop: kModuleFade (default) is the player's own 10 s fade; 0 ends
    // the song at the end of its last loop; otherwise a fade of this many ms, a straight line in
    // dB down to silence (16 octaves), in integer steps of 1/256 octave.
    void setFade(int32_t fadeMs);
    // Play on, looping, for this many ms after the last loop before the fade starts (0, the
    // default: the fade follows the last loop). With a delay the module's fade keeps its length
    // but falls as the custom fade does, since the player's own fade starts at a loop's end.
    void setFadeDelay(uint32_t delayMs);
    // The pairs render delivers from the start before it returns short, for the loop limit and
    // fade set; kEndless for a song that repeats without a loop limit.
    uint64_t lengthPairs() const;
    // Leave chips (ChipMask bits) out of the mix; muted chips still run, so one rendering per chip
    // with the others muted gives stems that add up to the full mix modulo 2^16. Takes effect at
    // once, for the pairs of the current frame not yet rendered out included. While a fade runs,
    // each stem is faded on its own (an arithmetic shift), so faded stems may sum a few steps off.
    void setMuted(uint32_t chips);
    // Saturate instead of wrap when the chips are summed into 16 bits (off = the module's mix);
    // takes effect at once like setMuted.
    void setClamp(bool clamp);
    // Leave voices out of the mix from the next frame on, or from the first pair when nothing has
    // been rendered yet (player/Voices.hpp); muted voices still run.
    void setVoiceMask(uint32_t voices);

private:
    friend class PlayerPeer;  // the tests' access (tests/support/PlayerPeer.hpp)

    explicit Song(std::unique_ptr<SongPlayer> player);
    // The last step of an open: the song, or null with *error and *reason saying why.
    static std::unique_ptr<Song> finishOpen(std::unique_ptr<SongPlayer> player, OpenError loaded,
                                            SongTags tags, OpenError* error, std::string* reason,
                                            std::string notASong = {}, int systemError = 0);
    // The last steps of a VGM song's open: its source (or the loader's error and reason) started,
    // with the tags and facts it has beyond the player's.
    static std::unique_ptr<Song> openVgm(OpenError loaded, std::unique_ptr<SongSource> source,
                                         std::string why, OpenError* error, std::string* reason);
    // Back to the start as a fresh open is.
    void restart();
    // The position after one of the player's own seeks, which leave the chips off the path of
    // playing from the start.
    void takePlayerPosition();
    // Renders and drops up to count pairs; returns the pairs dropped.
    uint64_t discard(uint64_t count);
    bool customFade() const { return fadeMs_ >= 0; }
    // The Song fades the pairs itself (a custom fade or a delayed one); the player plays on.
    bool ownFade() const { return customFade() || fadeDelayMs_ != 0; }
    // The player's loop limit for the fade chosen: none when the Song fades itself.
    void applyLoopLimit();
    // Where the Song's own fade starts, in pairs.
    uint64_t fadeStart() const;

    std::unique_ptr<SongPlayer> player_;
    SongFacts facts_;
    SongTags tags_;
    VgmHeader loopRule_{};  // a VGM song's loop modifier and base (0 and 0: N passes are N)
    uint32_t loopLimit_ = 0;
    int32_t fadeMs_ = kModuleFade;
    uint32_t fadeDelayMs_ = 0;
    uint64_t position_ = 0;
    bool naturalState_ = true;  // the chips are where playing from the start leaves them
    mutable bool voicesKnown_ = false;
    mutable uint32_t voicesUsed_ = 0;
};

}  // namespace quorv
