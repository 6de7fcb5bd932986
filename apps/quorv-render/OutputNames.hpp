// OutputNames: the output file of each song of a run: -o FILE, or DIR/NAME.wav, or a --name
// template filled from the song's tags.
//
// Template fields: %t title, %g game, %a author (a GYMX header's publisher), %s system, %y the
// year of the release date (its first run of exactly four digits), %n the song's file name without
// extension, %i its number in the batch (zero-padded to the batch's width), %% a percent sign. A
// field whose tag is empty falls back to the file name (%t) or "unknown" (the others). Tag texts
// are made safe for file systems: "/", "\", control characters and : * ? " < > | become "_", and a
// leading "." or space is dropped. ".wav" is added unless the name ends in .wav, .flac, .ogg or
// .raw.
#pragma once

#include <string>

#include "quorv-render/SongSource.hpp"

namespace quorv {

std::string fillNameTemplate(const std::string& pattern, const SongTexts& tags, const std::string& baseName,
                             size_t index, size_t count);
std::string sanitiseFileName(const std::string& text);
std::string joinPath(const std::string& directory, const std::string& file);

}  // namespace quorv
