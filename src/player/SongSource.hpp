// SongSource: what a song format gives the player: the song's facts and a walk of its commands.
//
// A format's loader makes one from a file; SongPlayer owns it and does everything else (the chips
// and their mix, time, the loop count and the fade, seeks, mutes, voices). The source keeps a
// cursor into its commands and nothing that counts time: run sends the commands up to the next
// wait to the chips and returns that wait in output pairs, and the player keeps the time. Because
// the player's seek counts whole passes of the loop section instead of replaying them, a source
// must be where it was a pass earlier at every step boundary from `periodicFrom` on.
#pragma once

#include <cstdint>
#include <string>

#include "player/ChipSet.hpp"
#include "player/SongTypes.hpp"

namespace quorv {

class VoiceScan;

struct SourceFacts {
    SongForm form = SongForm::Plain;
    uint32_t chipsWritten = 0;  // ChipMask bits of the chips the song has commands for
    ChipClocks clocks{};        // the chips are created with these
    uint64_t songPairs = 0;     // one play, from the start to the end of the data
    bool loops = false;         // a loop point is in effect
    bool repeats = false;       // playback comes back to it (it loops and its data ends normally)
    uint64_t loopPairs = 0;     // where the loop section starts; a pass is songPairs - loopPairs
    uint64_t periodicFrom = 0;  // from here on the source repeats itself every pass (see above)
    uint32_t frameCount = 0;    // the song's frames (1/60 s, 735 pairs) and loop frame, as reported
    uint32_t loopFrame = 0;
};

struct SourceStep {
    uint64_t wait = 0;         // pairs until the next command; 0 only when the song has ended
    bool ended = false;        // the song ended (the commands before its end were sent)
    bool crossedLoop = false;  // playback came back to the loop point in this step
};

class SongSource {
public:
    virtual ~SongSource() = default;

    virtual const SourceFacts& facts() const = 0;
    // Back to the first command; the player resets the chips.
    virtual void rewind() = 0;
    // Sends the commands up to the next wait to chips and returns the wait. A step may go on over
    // more waits and the commands between them while their sum stays within budget pairs (budget
    // >= 1; the player renders nothing between the waits of one step, and allows more than the
    // first only in seeks); a single wait longer than budget comes whole, and the player splits
    // it. Playback comes back to the loop point before the step's first wait or not in that step
    // (a step that has waited stops before it), and the step that comes back joins no wait after
    // its first. Once the song has ended, every step ends it again without a write.
    virtual SourceStep run(ChipSet& chips, uint64_t budget) = 0;
    // Every write of one play, and of the way back to the loop point up to its first wait, sent
    // to scan, with scan.wait(pairs) at every wait; the cursor run uses is left alone.
    virtual void scanVoices(VoiceScan& scan) const = 0;
    // Empty for a song; for a stream with nothing to play (no frame end before its end), the
    // one-line reason a listener is told. The module plays such a stream all the same (a song of
    // no frames); Song refuses it.
    virtual std::string whyNotASong() const { return {}; }
};

}  // namespace quorv
