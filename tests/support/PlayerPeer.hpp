// PlayerPeer: the tests' and the fuzz target's way into a song's SongPlayer: the player itself,
// its module fade's step and chips in use, its millisecond conversions, and the switch that makes
// seeks replay every pass of the loop section (so that a test can prove the fold of loop passes
// exact). Callers of the player need none of these, so they stay out of its public surface.
#pragma once

#include <cstdint>

#include "player/Fade.hpp"
#include "player/Song.hpp"
#include "player/SongPlayer.hpp"

namespace quorv {

class PlayerPeer {
public:
    static SongPlayer& player(Song& song) { return *song.player_; }
    // Off: the song's seeks replay every pass of the loop section.
    static void setLoopFold(Song& song, bool on) { setLoopFold(player(song), on); }
    static void setLoopFold(SongPlayer& player, bool on) { player.foldLoops_ = on; }
    // The module fade's step of the last step interpreted (0: no fade; 600 when it has ended the
    // song).
    static uint32_t fadeCounter(Song& song) {
        const SongPlayer& p = player(song);
        if (!p.fading_) {
            return 0;
        }
        return p.fadeEnded_ ? ModuleFade::kSteps
                            : static_cast<uint32_t>((p.interpreted_ - p.fadeStart_) / ModuleFade::kStepPairs);
    }
    // ChipMask bits of the chips written since the last reset (the chips being rendered).
    static uint32_t chipsInUse(Song& song) { return player(song).chips_.chipsInUse(); }
    static uint32_t msToFrame(uint32_t ms) { return SongPlayer::msToFrame(ms); }
    static uint32_t framesToMs(uint64_t frames) { return SongPlayer::framesToMs(frames); }
};

}  // namespace quorv
