/* The plug-in tests' reference: a song opened through the public C API with the settings a test
 * gives a framework, set call by call (not through the plug-ins' own settings code), so that
 * the PCM a framework delivers can be compared with the PCM the library renders.
 */
#ifndef QUORV_PLUGIN_TESTS_REFERENCE_H
#define QUORV_PLUGIN_TESTS_REFERENCE_H

#include <quorv/quorv.h>

#include <stddef.h>
#include <stdint.h>

typedef struct reference_settings {
    uint32_t loops;
    int32_t fade_ms;   /* QUORV_FADE_MODULE for the module's fade */
    const char* mute;  /* voice and chip names, comma separated; "" for none */
    int clamp;
} reference_settings;

/* loops 2, the module's fade, nothing muted, clamp on. */
extern const reference_settings reference_defaults;

/* Opens path with the settings; null (and a line on stderr) when it cannot be opened or a mute
 * name is unknown. */
quorv_song* reference_open(const char* path, const reference_settings* settings);

/* Renders up to max_pairs pairs (or to the end: SIZE_MAX) into a new buffer; *size gets its
 * bytes. Free with free(). */
int16_t* reference_render(quorv_song* song, size_t max_pairs, size_t* size);

#endif
