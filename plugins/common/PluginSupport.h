/* What the GStreamer element and the Audacious input plug-in share on top of the public C API:
 * the settings both take (loops, fade, muted voices, clamp), the codec line they show and how
 * they tell a VGM song from its first bytes. Whether a file is a GYM song is the library's answer
 * (quorv_probe, from its first QUORV_PROBE_BYTES bytes). Plain C, so that either plug-in links it
 * as it is.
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
/* Whether the first bytes of a file (QUORV_PROBE_BYTES of them, or all of a shorter file) are a
 * VGM song: its ident "Vgm ", or gzip data whose first inflated bytes are that ident (a VGZ song;
 * other gzip data is not ours). 1 or 0. */
int quorv_plugin_is_vgm(const void* data, size_t size);

/* Whether quorv_probe's answer for the first bytes makes a file a GYM song: a GYM form, or a GYMX
 * header cut short (taken, so that opening it says why it does not play). 1 or 0; *status and
 * *form get the probe's answer. */
int quorv_plugin_is_gym(const void* data, size_t size, quorv_status* status, quorv_form* form);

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
 * chip names (fm, psg, opll, as quorv_chip_name gives them) into settings->voices and settings->chips; blanks
 * around names and empty entries are ignored, case does not matter. Returns 0, or -1 with the first unknown
 * name copied into bad (bad_size bytes, may be 0) and the settings left as they were. */
int quorv_plugin_parse_mute(const char* list, quorv_plugin_settings* settings, char* bad, size_t bad_size);

/* "fm1, fm2, ... hh, or the chips fm, psg, opll": the names a mute list takes, from the library,
 * cut to out_size bytes. */
void quorv_plugin_mute_names(char* out, size_t out_size);

/* Applies every setting to an open song. */
quorv_status quorv_plugin_apply(quorv_song* song, const quorv_plugin_settings* settings);

/* "GYM (YM2612, SN76489)", "VGM (YM2413)": the format (VGM for a VGZ file too) and the chips the
 * song drives, for a codec tag. */
void quorv_plugin_codec_text(const quorv_song* song, char* out, size_t out_size);

/* A release date as a VGM song's tag writes it, in any form ("1992/11/21", "1986-10-28",
 * "17/10/1994", "1987"): a year of four digits first, then perhaps a month and a day, or a year of
 * four digits last, read alone (the day and the month before it come in either order). Returns
 * how many parts were read (3: year, month, day; 2: year, month; 1: the year; 0: none) and sets
 * those of *year (1 to 9999), *month and *day; a month or a day out of range ends the reading. */
int quorv_plugin_date(const char* text, int* year, int* month, int* day);

#ifdef __cplusplus
}
#endif

#endif
