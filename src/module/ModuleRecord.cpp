// The module's entry points: argument checks, the file read, and the conversion between the
// host's bytes and the player's pairs. Everything else, positions in ms included, is SongPlayer's.
#include "module/ModuleRecord.hpp"

#include <memory>
#include <new>

#include "gym/GymLoader.hpp"
#include "player/SongPlayer.hpp"
#include "player/WholeFile.hpp"

namespace quorv {
namespace {

// Called only once start() has succeeded, so a failed open leaves the host's record untouched. The
// format stated here has to agree with render, which counts 4 bytes a pair.
void fillSoundInfo(const SongPlayer& player, SoundInfo* info) {
    info->sampleRate = 44100;
    info->channels = 2;
    info->bitsPerSample = 16;
    info->lengthMs = player.lengthMs();
    info->hostFlagA = 1;
    info->frameBytes = kFramePairs * 4;
    info->hostFlagB = 1;
    info->hostReserved = 0;
}

QuorvHandle QUORV_CALL openFromBuffer(const uint8_t* buffer, uint32_t size, SoundInfo* info) {
    if (info == nullptr || buffer == nullptr) {
        return nullptr;
    }
    SongPlayer* player = new (std::nothrow) SongPlayer();
    if (player == nullptr) {
        return nullptr;
    }
    std::unique_ptr<SongSource> source;
    // The order matters: start() runs only on a song that loaded, and takes over its source. Until
    // the handle is returned the player belongs to this function, so either failure has to delete
    // it.
    if (loadGym(buffer, size, source) != OpenError::None ||
        player->start(std::move(source)) != OpenError::None) {
        delete player;
        return nullptr;
    }
    fillSoundInfo(*player, info);
    // The handle is the player's own address as a void pointer; the other entry points cast it
    // back to exactly this type.
    return player;
}

QuorvHandle QUORV_CALL open(const char* path, SoundInfo* info) {
    if (info == nullptr || path == nullptr) {
        return nullptr;
    }
    WholeFile file;
    if (readWholeFile(path, file, nullptr) != OpenError::None) {
        return nullptr;
    }
    // The file's bytes are freed when this returns, so an open song must not point into them.
    return openFromBuffer(file.bytes.get(), file.size, info);
}

void QUORV_CALL close(QuorvHandle handle) {
    delete static_cast<SongPlayer*>(handle);  // releases the song buffer and the chips in order
}

uint32_t QUORV_CALL render(QuorvHandle handle, void* buffer, uint32_t bytes) {
    if (handle == nullptr) {
        return 0;
    }
    // Rounds down to whole pairs: a request for 10 bytes asks for 2 pairs and reports at most 8
    // bytes.
    return static_cast<SongPlayer*>(handle)->deliverPairs(buffer, bytes / 4) * 4;
}

uint32_t QUORV_CALL setPosition(QuorvHandle handle, uint32_t ms) {
    if (handle == nullptr) {
        return 0;
    }
    return static_cast<SongPlayer*>(handle)->seekMs(ms);
}

const char kCredit[] = "quorv: GYM songs (YM2612, SN76489, YM2413) in integer fixed point";
const char kDescription[] = "QUORV.DLL";
const char kGymExtension[] = ".gym";
const char* const kExtensions[] = {kGymExtension, nullptr};

// Filled by position, so the order must follow ModuleRecord's fields. The record is static and
// constant, so the pointer handed to the host stays valid while the module is loaded and needs no
// freeing.
const ModuleRecord kModuleRecord = {
    100,           // apiVersion
    0,             // moduleVersion
    kCredit,       // creditText
    kDescription,  // description
    kExtensions,   // extensions
    1,             // multiOpen
    nullptr,       // initModule
    nullptr,       // deinitModule
    open,
    openFromBuffer,
    close,
    render,
    setPosition,
};

}  // namespace
}  // namespace quorv

// C linkage keeps C++ name mangling off the export, which a host looks up by name.
extern "C" QUORV_EXPORT const ModuleRecord* QUORV_CALL kmp_GetTestModule(void) {
    return &quorv::kModuleRecord;
}
