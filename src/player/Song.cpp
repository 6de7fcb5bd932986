#include "player/Song.hpp"

#include <cstring>
#include <new>

#include "player/GymPlayer.hpp"
#include "player/WholeFile.hpp"

namespace quorv {

std::string describeOpenError(OpenError error, int systemError) {
    switch (error) {
        case OpenError::None:
            return "no error";
        case OpenError::CannotOpen:
            return std::string("cannot open: ") + std::strerror(systemError);
        case OpenError::TooShort:
            return "not a GYM song: shorter than 4 bytes";
        case OpenError::TruncatedHeader:
            return "not a GYM song: GYMX header is truncated";
        case OpenError::PackedCorrupt:
            return "packed payload is corrupt";
        case OpenError::OutOfMemory:
            return "out of memory";
    }
    return "unknown error";
}

Song::Song(std::unique_ptr<GymPlayer> player) : player_(std::move(player)) {
    facts_.form = player_->form();
    facts_.lengthMs = player_->lengthMs();
    facts_.frameCount = player_->frameCount();
    facts_.loopFrame = player_->loopFrame();
    facts_.loops = player_->loops();
    facts_.chipsWritten = player_->chipsWritten();
}

Song::~Song() = default;

std::unique_ptr<Song> Song::openMemory(const uint8_t* data, size_t size, OpenError* error) {
    OpenError result = OpenError::OutOfMemory;
    std::unique_ptr<GymPlayer> player(new (std::nothrow) GymPlayer());
    if (player) {
        result = player->loadSong(data, size);
    }
    std::unique_ptr<Song> song;
    if (result == OpenError::None) {
        song.reset(new (std::nothrow) Song(std::move(player)));
        if (!song) {
            result = OpenError::OutOfMemory;
        }
    }
    if (error != nullptr) {
        *error = result;
    }
    return song;
}

std::unique_ptr<Song> Song::openFile(const std::string& path, OpenError* error, int* systemError) {
    WholeFile file;
    int reason = 0;
    const OpenError result = readWholeFile(path.c_str(), file, &reason);
    if (result != OpenError::None) {
        if (error != nullptr) {
            *error = result;
        }
        if (systemError != nullptr) {
            *systemError = reason;
        }
        return nullptr;
    }
    return openMemory(file.bytes.get(), file.size, error);
}

const SongFacts& Song::facts() const { return facts_; }

uint32_t Song::render(int16_t* out, uint32_t count) { return player_->deliverPairs(out, count); }

uint32_t Song::seekMs(uint32_t ms) { return player_->seekMs(ms); }

uint32_t Song::seekFrame(uint32_t frame) { return player_->seekFrame(frame); }

void Song::setLoopLimit(uint32_t passes) { player_->setLoopLimit(passes); }

void Song::setMuted(uint32_t chips) { player_->setMuted(chips); }

void Song::setClamp(bool clamp) { player_->setClamp(clamp); }

GymPlayer& Song::player() { return *player_; }

}  // namespace quorv
