/* What the GStreamer element and the Audacious input plug-in share on top of the public C API:
 * recognising a song from its first bytes, the settings both take (loops, fade, muted voices,
 * clamp) and the codec line they show. Plain C, so that either plug-in links it as it is.
 */
#ifndef QUORV_PLUGIN_SUPPORT_H
#define QUORV_PLUGIN_SUPPORT_H

#include <quorv/quorv.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest song file the plug-ins read whole into memory: GYM is a whole-file format. */
#define QUORV_PLUGIN_MAX_FILE_BYTES ((size_t)256 * 1024 * 1024)
/* How many leading bytes quorv_plugin_probe looks at. */
#define QUORV_PLUGIN_PROBE_BYTES 1024

typedef enum quorv_probe {
    QUORV_PROBE_NO = 0,     /* not a song */
    QUORV_PROBE_STREAM = 1, /* a plain song: the bytes parse as commands, with writes and a frame end */
    QUORV_PROBE_GYMX = 2    /* the GYMX magic */
} quorv_probe;

/* Looks at the first bytes of a file (all of it when shorter than QUORV_PLUGIN_PROBE_BYTES). A
 * plain song has no magic, so every byte looked at must be a command or its operands (a command
 * cut short at the end of the bytes given is allowed), with at least one chip write and one frame
 * end among them: text, other audio formats and random bytes fail on their first bytes. */
quorv_probe quorv_plugin_probe(const uint8_t* data, size_t size);

/* Settings as the plug-ins expose them. */
typedef struct quorv_plugin_settings {
    uint32_t loops;    /* 0 = endless; default 2 */
    int32_t fade_ms;   /* QUORV_FADE_MODULE (the default) or a length in ms */
    uint32_t voices;   /* muted voices, 1 << quorv voice index */
    uint32_t chips;    /* muted chips, QUORV_CHIP_* */
    int clamp;         /* default 1 */
} quorv_plugin_settings;

/* The defaults: loops 2, the module's fade, nothing muted, clamp on. */
void quorv_plugin_default_settings(quorv_plugin_settings* settings);

/* Parses a comma-separated list of voice names (fm1 .. hh, as quorv_voice_index takes them) and
 * chip names (fm, psg, opll) into settings->voices and settings->chips; blanks around names and
 * empty entries are ignored, case does not matter. Returns 0, or -1 with the first unknown name
 * copied into bad (bad_size bytes, may be 0) and the settings left as they were. */
int quorv_plugin_parse_mute(const char* list, quorv_plugin_settings* settings, char* bad, size_t bad_size);

/* Applies every setting to an open song. */
quorv_status quorv_plugin_apply(quorv_song* song, const quorv_plugin_settings* settings);

/* "GYM (YM2612, SN76489)": the format and the chips the song drives, for a codec tag. */
void quorv_plugin_codec_text(const quorv_song* song, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
