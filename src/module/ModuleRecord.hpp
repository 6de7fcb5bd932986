/* The module's boundary as a host media player sees it: the export kmp_GetTestModule, the
 * ModuleRecord it returns, the SoundInfo record a host passes to the open entry points, and the
 * entry points' types.
 *
 * Number fields are unsigned 32-bit on every target; pointers are the target's pointers, so on
 * the 32-bit host ModuleRecord is thirteen 32-bit words and SoundInfo eight. PCM is signed 16-bit
 * little-endian stereo at 44100 pairs per second, 4 bytes a pair. Lengths and positions are in
 * milliseconds. A handle is an open song; null means failure.
 *
 * Written so that a C host can include it as well. */
#ifndef QUORV_HOST_MODULE_RECORD_HPP
#define QUORV_HOST_MODULE_RECORD_HPP

#include <stddef.h>
#include <stdint.h>

/* The calling convention of the export and the entry points: the Win32 API convention on 32-bit
 * Windows, the platform's default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define QUORV_CALL __stdcall
#else
#define QUORV_CALL
#endif

#if defined(_WIN32)
#if defined(QUORV_BUILDING_MODULE)
#define QUORV_EXPORT __declspec(dllexport)
#else
#define QUORV_EXPORT __declspec(dllimport)
#endif
#else
#define QUORV_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SoundInfo {
    uint32_t sampleRate;    /* 44100 */
    uint32_t channels;      /* 2 */
    uint32_t bitsPerSample; /* 16 */
    uint32_t lengthMs;      /* the song's reported length */
    uint32_t hostFlagA;     /* 1 */
    uint32_t frameBytes;    /* 2940: one frame of 735 pairs */
    uint32_t hostFlagB;     /* 1 */
    uint32_t hostReserved;  /* 0 */
} SoundInfo;

typedef void* QuorvHandle;

typedef void(QUORV_CALL* QuorvModuleHook)(void);
typedef QuorvHandle(QUORV_CALL* QuorvOpen)(const char* path, SoundInfo* info);
typedef QuorvHandle(QUORV_CALL* QuorvOpenFromBuffer)(const uint8_t* buffer, uint32_t size, SoundInfo* info);
typedef void(QUORV_CALL* QuorvClose)(QuorvHandle handle);
typedef uint32_t(QUORV_CALL* QuorvRender)(QuorvHandle handle, void* buffer, uint32_t bytes);
typedef uint32_t(QUORV_CALL* QuorvSetPosition)(QuorvHandle handle, uint32_t ms);

typedef struct ModuleRecord {
    uint32_t apiVersion;                /* 100 */
    uint32_t moduleVersion;             /* 0 */
    const char* creditText;             /* one line naming the module */
    const char* description;            /* "QUORV.DLL" */
    const char* const* extensions;      /* ".gym", then null */
    uint32_t multiOpen;                 /* 1: every song keeps all its state in its handle */
    QuorvModuleHook initModule;         /* null */
    QuorvModuleHook deinitModule;       /* null */
    QuorvOpen open;                     /* open a song file */
    QuorvOpenFromBuffer openFromBuffer; /* open a song held in memory (not kept) */
    QuorvClose close;                   /* close a song; null is ignored */
    QuorvRender render;                 /* fill up to bytes / 4 pairs; returns the bytes written */
    QuorvSetPosition setPosition;       /* seek; returns the position reached in ms */
} ModuleRecord;

typedef const ModuleRecord*(QUORV_CALL* QuorvGetModule)(void);

/* The module's one export: the address of its static record. Allocates nothing. */
QUORV_EXPORT const ModuleRecord* QUORV_CALL kmp_GetTestModule(void);

#ifdef __cplusplus
}
#endif

#if defined(_WIN32) && !defined(_WIN64)
#ifdef __cplusplus
static_assert(sizeof(ModuleRecord) == 13 * 4, "ModuleRecord is thirteen 32-bit words");
static_assert(sizeof(SoundInfo) == 8 * 4, "SoundInfo is eight 32-bit words");
static_assert(offsetof(ModuleRecord, setPosition) == 48, "setPosition is the thirteenth word");
static_assert(offsetof(ModuleRecord, creditText) == 8 && offsetof(ModuleRecord, extensions) == 16 &&
                  offsetof(ModuleRecord, multiOpen) == 20 && offsetof(ModuleRecord, initModule) == 24 &&
                  offsetof(ModuleRecord, open) == 32 && offsetof(ModuleRecord, close) == 40,
              "ModuleRecord fields are one 32-bit word each");
static_assert(offsetof(SoundInfo, channels) == 4 && offsetof(SoundInfo, hostFlagA) == 16 &&
                  offsetof(SoundInfo, frameBytes) == 20 && offsetof(SoundInfo, hostFlagB) == 24,
              "SoundInfo offsets on the 32-bit host");
#endif
#endif

#ifdef __cplusplus
static_assert(sizeof(SoundInfo) == 32 && offsetof(SoundInfo, lengthMs) == 12 &&
                  offsetof(SoundInfo, hostReserved) == 28,
              "SoundInfo is eight 32-bit words on every target");
#endif

#endif
