// PluginInterface: the plug-in interface as a host media player declares it on its side, written
// independently of the module's own headers so that the test host checks the module's binary layout
// rather than sharing it.
//
// On 32-bit Windows every field is one 32-bit word: the module record is thirteen words (52 bytes),
// the sound information eight (32 bytes), and the export and the entry points use the Win32 API
// calling convention. On 64-bit targets pointers are pointers and the number fields stay 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define QUORV_HOST_CALL __stdcall
#else
#define QUORV_HOST_CALL
#endif

namespace quorv {

// The record the host owns and hands to the open entry points; the module fills it on success.
struct HostSoundInfo {
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bitsPerSample;
    uint32_t lengthMs;
    uint32_t hostFlagA;
    uint32_t frameBytes;
    uint32_t hostFlagB;
    uint32_t hostReserved;
};

using HostHandle = void*;

struct HostModuleRecord {
    uint32_t apiVersion;
    uint32_t moduleVersion;
    const char* creditText;
    const char* description;
    const char* const* extensions;  // ended by a null pointer
    uint32_t multiOpen;
    void(QUORV_HOST_CALL* initModule)();
    void(QUORV_HOST_CALL* deinitModule)();
    HostHandle(QUORV_HOST_CALL* open)(const char* path, HostSoundInfo* info);
    HostHandle(QUORV_HOST_CALL* openFromBuffer)(const uint8_t* buffer, uint32_t size, HostSoundInfo* info);
    void(QUORV_HOST_CALL* close)(HostHandle handle);
    uint32_t(QUORV_HOST_CALL* render)(HostHandle handle, void* buffer, uint32_t bytes);
    uint32_t(QUORV_HOST_CALL* setPosition)(HostHandle handle, uint32_t ms);
};

using HostGetModule = const HostModuleRecord*(QUORV_HOST_CALL*)();

inline constexpr const char* kHostExportName = "kmp_GetTestModule";

static_assert(sizeof(HostSoundInfo) == 32);
static_assert(offsetof(HostSoundInfo, lengthMs) == 12);
static_assert(offsetof(HostSoundInfo, frameBytes) == 20);
static_assert(offsetof(HostSoundInfo, hostReserved) == 28);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(HostModuleRecord) == 52);
static_assert(offsetof(HostModuleRecord, creditText) == 8);
static_assert(offsetof(HostModuleRecord, multiOpen) == 20);
static_assert(offsetof(HostModuleRecord, open) == 32);
static_assert(offsetof(HostModuleRecord, setPosition) == 48);
#endif

}  // namespace quorv
