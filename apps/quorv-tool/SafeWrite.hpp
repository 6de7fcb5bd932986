// SafeWrite: puts a rewritten song in place so that no data is lost whatever fails.
//
// The bytes go to a new file beside the target (same folder, so the rename stays on one file
// system), every write and the close checked and the file synced; the file is then read back
// and compared byte for byte, and opened as a song, which must show what was meant (its frames,
// loop frame, form and texts). Only then is it renamed over the target, atomically: the old file
// stays whole if anything fails or the disk fills, and the new one is left behind nowhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorv {

// What the written song must show when opened.
struct SongExpectation {
    uint32_t frames = 0;
    uint32_t loopFrame = 0;
    int form = 0;                        // quorv_form
    std::optional<std::string> tags[6];  // quorv_get_tag's text for each tag checked
};

struct WriteRequest {
    std::string target;
    bool replace = false;  // the target may exist (-y, or --in-place)
    std::string modeFrom;  // take the mode and owner of this file (--in-place: the song)
};

// Writes bytes to request.target; on failure returns false with *error the reason, the target
// untouched.
bool writeSafely(const WriteRequest& request, const void* bytes, size_t size, const SongExpectation& expect,
                 std::string* error);

}  // namespace quorv
