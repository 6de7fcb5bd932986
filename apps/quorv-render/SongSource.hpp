// SongSource and SongHandle: where a song comes from (a path, standard input, or the embedded
// demo's bytes) and the library's handle for it, opened through the public C API.
//
// SongSource::open() also refuses what the library opens but no user would call a song: a plain
// (headerless) file that holds no frame and writes no chip, such as a text file or a picture
// renamed to .gym. Its reason names the file's first byte. Failures come back as one line of
// text, as quorv_status_text gives them; nothing is printed or thrown here.
#pragma once

#include <quorv/quorv.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorv {

struct SongCloser {
    void operator()(quorv_song* song) const { quorv_close(song); }
};
using SongHandle = std::unique_ptr<quorv_song, SongCloser>;

// The song's texts: a GYMX header's, or a VGM song's GD3 tag, where the publisher is the author,
// the emulator and the dumper are both the person who logged it, and the comment holds the notes
// (all empty for a plain song or a VGM song without a tag; hasHeader says which). A GYMX header
// has no system and no date.
struct SongTexts {
    bool hasHeader = false;
    bool vgm = false;  // texts of a GD3 tag
    std::string title, game, publisher, emulator, dumper, comment, system, date;

    static SongTexts of(const quorv_song* song);
};

struct SongSource {
    std::string name;  // as given on the command line ("-" for standard input)
    std::string path;  // empty for bytes held in memory
    std::span<const uint8_t> memory;

    // Reads standard input into memory (for "-"); false with *error when it cannot be read.
    static bool readStandardInput(std::vector<uint8_t>* bytes, std::string* error);

    SongHandle open(std::string* error) const;
    // "music/song.gym" -> "song"; "stdin" for standard input, "demo" for the demo.
    std::string baseName() const;
};

}  // namespace quorv
