// Song: the C++ interface for programs that embed the player directly (our host programs, the
// tests and the benchmarks). The module's C entry points are a thin layer over the same GymPlayer.
//
// Positions are in output pairs (44100 per second) or in frames (1/60 s, 735 pairs). Failures are
// plain results: open returns null and says why through OpenError; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quorv {

class GymPlayer;

// Chips as bits of a mask.
enum ChipMask : uint32_t {
    kChipFm = 1,    // YM2612, commands 0x01/0x02
    kChipPsg = 2,   // SN76489, commands 0x03/0x04
    kChipOpll = 4,  // YM2413, commands 0x05/0x06
};

enum class SongForm { Plain, Gymx, GymxPacked };

enum class OpenError {
    None,
    CannotOpen,       // the file could not be opened or read (see systemError)
    TooShort,         // fewer than 4 bytes
    TruncatedHeader,  // begins with "GYMX" but is shorter than its 428-byte header
    PackedCorrupt,    // the zlib payload does not unpack within the stated size
    OutOfMemory,
};

// One line, e.g. "not a GYM song: GYMX header is truncated", "packed payload is corrupt".
// For CannotOpen, systemError (an errno value) supplies the reason.
std::string describeOpenError(OpenError error, int systemError = 0);

struct SongFacts {
    SongForm form = SongForm::Plain;
    uint32_t lengthMs = 0;    // as reported to a host
    uint32_t frameCount = 0;  // frame ends before the end of data
    uint32_t loopFrame = 0;   // from the header; 0 = no loop
    bool loops = false;       // the loop point is in effect
    uint32_t chipsWritten = 0;  // ChipMask bits of the chips the stream has commands for
};

class Song {
public:
    ~Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // Open a song file; on failure returns null and sets *error (and *systemError for CannotOpen).
    static std::unique_ptr<Song> openFile(const std::string& path, OpenError* error = nullptr,
                                          int* systemError = nullptr);
    static std::unique_ptr<Song> openMemory(const uint8_t* data, size_t size, OpenError* error = nullptr);

    const SongFacts& facts() const;

    // Render up to count pairs (left, right interleaved) into out; returns the pairs written,
    // fewer than count only when the song ended. A null out advances without copying.
    uint32_t render(int16_t* out, uint32_t count);

    // Seek as the module's setPosition does; returns the position reached in milliseconds.
    uint32_t seekMs(uint32_t ms);
    // Seek to a frame; returns the frame count reached (the player's framesPlayed).
    uint32_t seekFrame(uint32_t frame);

    // Looped songs: 0 = loop forever (the module's behaviour); N = hear the loop section N times
    // in full, then fade out over 10 s.
    void setLoopLimit(uint32_t passes);
    // Leave chips (ChipMask bits) out of the mix; muted chips still run, so one rendering per chip
    // with the others muted gives stems that add up to the full mix modulo 2^16. Takes effect at
    // once, for the pairs of the current frame not yet rendered out included. While a fade runs,
    // each stem is faded on its own (an arithmetic shift), so faded stems may sum a few steps off.
    void setMuted(uint32_t chips);
    // Saturate instead of wrap when the chips are summed into 16 bits (off = the module's mix);
    // takes effect at once like setMuted.
    void setClamp(bool clamp);

    GymPlayer& player();

private:
    explicit Song(std::unique_ptr<GymPlayer> player);
    std::unique_ptr<GymPlayer> player_;
    SongFacts facts_;
};

}  // namespace quorv
