// PlayerPeer: the tests' and the fuzz target's way into a song's GymPlayer: the player itself,
// its fade counter and chips in use, its millisecond conversions, and the switch that makes seeks
// replay every pass of the loop section (so that a test can prove the fold of loop passes exact).
// Callers of the player need none of these, so they stay out of its public surface.
#pragma once

#include <cstdint>

#include "player/GymPlayer.hpp"
#include "player/Song.hpp"

namespace quorv {

class PlayerPeer {
public:
    static GymPlayer& player(Song& song) { return *song.player_; }
    // Off: the song's seeks replay every pass of the loop section.
    static void setLoopFold(Song& song, bool on) { player(song).foldLoops_ = on; }
    // Frames into the fade (0: no fade; 600 when it has ended the song).
    static uint32_t fadeCounter(Song& song) { return player(song).fadeCounter_; }
    // ChipMask bits of the chips written since the last reset (the chips being rendered).
    static uint32_t chipsInUse(Song& song) { return player(song).chipsInUse(); }
    static uint32_t msToFrame(uint32_t ms) { return GymPlayer::msToFrame(ms); }
    static uint32_t framesToMs(uint64_t frames) { return GymPlayer::framesToMs(frames); }
};

}  // namespace quorv
