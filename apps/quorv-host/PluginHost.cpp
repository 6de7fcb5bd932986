/*
 * Checks the module by planting known byte patterns before its calls and looking at what is left
 * afterwards. Both open methods fill the sound information with a marker and pass the result
 * through finishOpen(), which judges failed and successful opens differently. PcmPull does the
 * same for rendered PCM with a canary-filled buffer. Problems come back as text, and the problem
 * string is written only when something is wrong, so callers pass it in empty.
 */
#include "PluginHost.hpp"

#include <algorithm>
#include <cstring>

namespace quorv {

namespace {

constexpr uint8_t kCanary = 0xA5;
// A pattern the host leaves in the sound information; a failed open must not touch it.
constexpr uint32_t kUntouched = 0xCDCDCDCDu;

// Handles the structure as a run of 32-bit words, so that one pattern covers its fields whatever
// their names.
void fillUntouched(HostSoundInfo& info) {
    uint32_t* words = reinterpret_cast<uint32_t*>(&info);
    std::fill(words, words + sizeof(HostSoundInfo) / 4, kUntouched);
}

bool isUntouched(const HostSoundInfo& info) {
    const uint32_t* words = reinterpret_cast<const uint32_t*>(&info);
    return std::all_of(words, words + sizeof(HostSoundInfo) / 4, [](uint32_t w) { return w == kUntouched; });
}

std::string describeMismatch(const char* field, uint32_t got, uint32_t expected) {
    return std::string(field) + " is " + std::to_string(got) + ", expected " + std::to_string(expected);
}

}  // namespace

// Stops at the first mismatch. The null tests come before the string calls that would dereference
// those pointers.
std::string PluginHost::checkRecord() const {
    const HostModuleRecord& r = record_;
    if (r.apiVersion != 100) return describeMismatch("apiVersion", r.apiVersion, 100);
    if (r.moduleVersion != 0) return describeMismatch("moduleVersion", r.moduleVersion, 0);
    if (r.creditText == nullptr || r.creditText[0] == '\0') return "creditText is empty";
    if (std::strchr(r.creditText, '\n') != nullptr) return "creditText is not one line";
    if (r.description == nullptr || std::strcmp(r.description, "QUORV.DLL") != 0) {
        return "description is not \"QUORV.DLL\"";
    }
    // The list ends with a null pointer, so entry 1 is looked at only after entry 0 is known to be
    // ".gym".
    if (r.extensions == nullptr || r.extensions[0] == nullptr || std::strcmp(r.extensions[0], ".gym") != 0 ||
        r.extensions[1] != nullptr) {
        return "extensions are not exactly \".gym\"";
    }
    if (r.multiOpen != 1) return describeMismatch("multiOpen", r.multiOpen, 1);
    if (r.initModule != nullptr || r.deinitModule != nullptr) return "initModule/deinitModule are not null";
    if (r.open == nullptr || r.openFromBuffer == nullptr || r.close == nullptr || r.render == nullptr ||
        r.setPosition == nullptr) {
        return "an entry point is null";
    }
    return {};
}

HostHandle PluginHost::openPath(const std::string& path, HostSoundInfo& info, std::string* problem) const {
    fillUntouched(info);
    return finishOpen(record_.open(path.c_str(), &info), info, problem);
}

HostHandle PluginHost::openMemory(const std::vector<uint8_t>& song, HostSoundInfo& info,
                                  std::string* problem) const {
    fillUntouched(info);
    // The module keeps its own copy: hand it a buffer that is gone as soon as the call returns.
    std::vector<uint8_t> lent(song);
    HostHandle handle = record_.openFromBuffer(lent.data(), static_cast<uint32_t>(lent.size()), &info);
    // Overwriting the bytes makes a module that kept the pointer read 0xEE instead of a song that
    // still looks intact.
    std::fill(lent.begin(), lent.end(), uint8_t{0xEE});
    return finishOpen(handle, info, problem);
}

// On a mismatch the handle is still returned along with the problem, because the song is open and
// the caller has to close it.
HostHandle PluginHost::finishOpen(HostHandle handle, const HostSoundInfo& info, std::string* problem) const {
    if (handle == nullptr) {
        if (!isUntouched(info)) *problem = "a failed open wrote the sound information";
        return nullptr;
    }
    struct Expected {
        const char* field;
        uint32_t got;
        uint32_t value;
    };
    // The 2940 bytes are 735 pairs of 4 bytes, a sixtieth of a second at 44100 Hz.
    const Expected expected[] = {
        {"sampleRate", info.sampleRate, 44100}, {"channels", info.channels, 2},
        {"bitsPerSample", info.bitsPerSample, 16}, {"hostFlagA", info.hostFlagA, 1},
        {"frameBytes", info.frameBytes, 2940},  {"hostFlagB", info.hostFlagB, 1},
        {"hostReserved", info.hostReserved, 0},
    };
    for (const Expected& e : expected) {
        if (e.got != e.value) {
            *problem = describeMismatch(e.field, e.got, e.value);
            break;
        }
    }
    // The length differs from song to song, so the only check is that the marker is gone. This
    // message replaces a field mismatch found above.
    if (info.lengthMs == kUntouched) *problem = "lengthMs was not written";
    return handle;
}

PcmPull::PcmPull(const HostModuleRecord& record, HostHandle handle, uint32_t blockBytes)
    : record_(record), handle_(handle), blockBytes_(blockBytes), buffer_(blockBytes) {}

bool PcmPull::pull(uint64_t limitBytes, std::vector<uint8_t>& out, std::string* problem) {
    if (probeShortCalls_) {
        // Three bytes is the largest request that cannot hold a pair.
        uint8_t small[3] = {kCanary, kCanary, kCanary};
        uint32_t got = record_.render(handle_, small, sizeof small);
        if (got != 0 || small[0] != kCanary || small[1] != kCanary || small[2] != kCanary) {
            *problem = "render with room for less than a pair wrote something";
            return false;
        }
    }
    // The minimum is taken in 64 bits before narrowing; cast first, a limit of 4294967300 would
    // turn into 4.
    uint32_t request = static_cast<uint32_t>(std::min<uint64_t>(blockBytes_, limitBytes));
    // Refilled for every call, since PCM left from the previous one would otherwise look like an
    // overrun.
    std::fill(buffer_.begin(), buffer_.end(), kCanary);
    uint32_t got = record_.render(handle_, buffer_.data(), request);
    if (got % 4 != 0 || got > request) {
        *problem = "render returned " + std::to_string(got) + " for a request of " + std::to_string(request);
        return false;
    }
    // Covers the whole buffer, so bytes written beyond a request that limitBytes shortened are
    // noticed too.
    if (std::any_of(buffer_.begin() + got, buffer_.end(), [](uint8_t b) { return b != kCanary; })) {
        *problem = "render wrote past the " + std::to_string(got) + " bytes it reported";
        return false;
    }
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + got);
    // Compare with the request rounded down to pairs: for 997 bytes a full answer is 996, and only
    // less than that means the end. A request below 4 rounds to 0 and so cannot end the song.
    if (got < request / 4 * 4) {
        ended_ = true;
        // Once ended, the song stays ended until a seek.
        if (record_.render(handle_, buffer_.data(), blockBytes_) != 0) {
            *problem = "render went on after the song ended";
            return false;
        }
    }
    return true;
}

}  // namespace quorv
