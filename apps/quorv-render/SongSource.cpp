/*
 * Gets a song from a file or from bytes in memory into a library handle, and reads its texts.
 * Bytes from standard input are collected first with readStandardInput and then opened through the
 * source's memory span, which does not own them.
 */
#include "quorv-render/SongSource.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorv {

namespace {

// Turns a missing tag into an empty string, so the fields can be filled without null checks.
std::string tagText(const quorv_song* song, quorv_tag tag) {
    const char* text = quorv_get_tag(song, tag);
    return text == nullptr ? "" : text;
}

}  // namespace

SongTexts SongTexts::of(const quorv_song* song) {
    SongTexts tags;
    // Asked on the raw pointer, because tagText makes a missing title and an empty one look alike.
    tags.hasHeader = quorv_get_tag(song, QUORV_TAG_TITLE) != nullptr;
    tags.title = tagText(song, QUORV_TAG_TITLE);
    tags.game = tagText(song, QUORV_TAG_GAME);
    tags.publisher = tagText(song, QUORV_TAG_PUBLISHER);
    tags.emulator = tagText(song, QUORV_TAG_EMULATOR);
    tags.dumper = tagText(song, QUORV_TAG_DUMPER);
    tags.comment = tagText(song, QUORV_TAG_COMMENT);
    tags.system = tagText(song, QUORV_TAG_SYSTEM);
    tags.date = tagText(song, QUORV_TAG_DATE);
    tags.vgm = quorv_vgm_version(song) != 0;
    return tags;
}

// Appends to bytes until end of input. After a failure, what was read so far stays in it.
bool SongSource::readStandardInput(std::vector<uint8_t>* bytes, std::string* error) {
    uint8_t block[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got == 0) return true;
        if (got < 0) {
            // A signal cut the read short before any data came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            *error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        bytes->insert(bytes->end(), block, block + got);
    }
}

SongHandle SongSource::open(std::string* error) const {
    quorv_song* raw = nullptr;
    const quorv_status status = path.empty() ? quorv_open_memory(memory.data(), memory.size(), &raw)
                                             : quorv_open_file(path.c_str(), &raw);
    // Takes ownership before the status is looked at, so a handle is closed on the failure path
    // too.
    SongHandle song(raw);
    if (status != QUORV_OK) {
        *error = quorv_open_error_text();
        return nullptr;
    }
    return song;
}

// Drops the directories and the last extension only: "a/b.tar.gz" gives "b.tar".
std::string SongSource::baseName() const {
    if (name == "-") {
        return "stdin";
    }
    if (path.empty()) {
        return name;
    }
    const size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    // A leading dot is no extension, so ".gym" stays whole instead of becoming empty.
    if (dot != std::string::npos && dot > 0) {
        base.resize(dot);
    }
    // A path ending in a slash leaves nothing, hence the fallback.
    return base.empty() ? "song" : base;
}

}  // namespace quorv
