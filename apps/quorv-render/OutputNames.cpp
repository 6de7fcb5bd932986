/*
 * Builds a file name from a pattern and a song's tags. fillNameTemplate walks the pattern once,
 * passes tag texts through sanitiseFileName as it inserts them, and adds .wav when
 * hasAudioExtension finds no known ending. The pattern's own text is copied unchanged, so a "/"
 * typed there still separates directories, while one inside a tag becomes "_".
 */
#include "quorv-render/OutputNames.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quorv {

namespace {

bool hasAudioExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    // A dot in a directory name does not count: "a.flac/b" has no extension.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".wav" || extension == ".flac" || extension == ".ogg" || extension == ".raw";
}

// The first run of exactly four digits in a date as written ("1992/11/21", "17/10/1994"), else "".
std::string yearOf(const std::string& date) {
    for (size_t at = 0; at < date.size();) {
        size_t end = at;
        while (end < date.size() && std::isdigit(static_cast<unsigned char>(date[end]))) ++end;
        // "17/10/1994" has runs of 2, 2 and 4 digits and gives "1994"; in "19921121" the run of 8
        // is skipped whole and the result is empty.
        if (end - at == 4) return date.substr(at, 4);
        at = end == at ? at + 1 : end;
    }
    return "";
}

}  // namespace

std::string sanitiseFileName(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // Bytes from 0x80 up pass through, so UTF-8 text is kept.
        out += c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr ? '_' : static_cast<char>(c);
    }
    // The whole leading run goes, not just one character: ".. a" becomes "a", and a text of only
    // dots and spaces becomes empty.
    const size_t first = out.find_first_not_of(". ");
    out = first == std::string::npos ? "" : out.substr(first);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string fillNameTemplate(const std::string& pattern, const SongTexts& tags, const std::string& baseName,
                             size_t index, size_t count) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A "%" at the very end of the pattern has no field letter and is kept as it is.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        const char field = pattern[++i];
        switch (field) {
            case 't': out += sanitiseFileName(tags.title.empty() ? baseName : tags.title); break;
            case 'g': out += sanitiseFileName(tags.game.empty() ? "unknown" : tags.game); break;
            case 'a': out += sanitiseFileName(tags.publisher.empty() ? "unknown" : tags.publisher); break;
            case 's': out += sanitiseFileName(tags.system.empty() ? "unknown" : tags.system); break;
            case 'y': {
                const std::string year = yearOf(tags.date);
                out += year.empty() ? "unknown" : year;
                break;
            }
            case 'n': out += sanitiseFileName(baseName); break;
            case 'i': {
                // index counts from 0: index 6 of count 120 has width 3 and gives "007".
                const std::string number = std::to_string(index + 1);
                const size_t width = std::to_string(count).size();
                out += std::string(width > number.size() ? width - number.size() : 0, '0') + number;
                break;
            }
            case '%': out += '%'; break;
            // An unknown field stays as typed, so "%z" remains "%z".
            default: out += '%', out += field;
        }
    }
    // Reached, for example, when the pattern is "%t" and the title is "...", which cleans to
    // nothing.
    if (out.empty()) out = sanitiseFileName(baseName);
    return hasAudioExtension(out) ? out : out + ".wav";
}

std::string joinPath(const std::string& directory, const std::string& file) {
    if (directory.empty()) return file;
    return directory.back() == '/' ? directory + file : directory + "/" + file;
}

}  // namespace quorv
