// PluginHost: what a host media player does with the module's record and nothing more. It checks
// the record's fields, opens songs from a path or from memory, seeks, pulls PCM in blocks of a size
// the host chooses, and closes. Every method reports a broken promise of the module as a one-line
// problem text instead of going on with bad data.
//
// PCM is 44,100 Hz stereo signed 16-bit little-endian, 4 bytes a pair, exactly as the module wrote it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PluginInterface.hpp"

namespace quorv {

class PluginHost {
public:
    explicit PluginHost(const HostModuleRecord& record) : record_(record) {}

    // Empty when the record holds what this host needs; otherwise the first mismatch.
    std::string checkRecord() const;

    // Open a song; null when the module refuses it. *problem is set when the module broke a
    // promise (wrote the sound information on a failed open, or wrote wrong values on success).
    HostHandle openPath(const std::string& path, HostSoundInfo& info, std::string* problem) const;
    HostHandle openMemory(const std::vector<uint8_t>& song, HostSoundInfo& info, std::string* problem) const;

    uint32_t setPosition(HostHandle handle, uint32_t ms) const { return record_.setPosition(handle, ms); }
    void close(HostHandle handle) const { record_.close(handle); }

    const HostModuleRecord& record() const { return record_; }

private:
    HostHandle finishOpen(HostHandle handle, const HostSoundInfo& info, std::string* problem) const;
    const HostModuleRecord& record_;
};

// One song's PCM pulled through render() in calls of blockBytes (any size of 4 or more; odd sizes
// lose their last 1-3 bytes to the pair rounding). Checks that each call writes a whole number of
// pairs, no more than asked, nothing past what it reports, and that an ended song stays ended.
class PcmPull {
public:
    PcmPull(const HostModuleRecord& record, HostHandle handle, uint32_t blockBytes);

    // One render call asking for at most limitBytes (a multiple of 4); appends the bytes written.
    // Returns false with *problem set when the module misbehaved.
    bool pull(uint64_t limitBytes, std::vector<uint8_t>& out, std::string* problem);

    // Before each call, also ask for fewer bytes than a pair, which must write nothing and leave
    // the song where it was.
    void setProbeShortCalls(bool probe) { probeShortCalls_ = probe; }

    bool ended() const { return ended_; }

private:
    const HostModuleRecord& record_;
    HostHandle handle_;
    uint32_t blockBytes_;
    std::vector<uint8_t> buffer_;
    bool ended_ = false;
    bool probeShortCalls_ = false;
};

}  // namespace quorv
