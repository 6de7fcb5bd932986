/*
 * Recognises songs from their first bytes, turns a mute list into bit masks, hands settings to an
 * open song, and builds or reads short texts. Nothing is kept between calls; results go out
 * through the caller's pointers. Settings need an order: the defaults fill the whole struct, the
 * mute parser then replaces just its two masks (neither, if it fails), and the apply step passes
 * the result to the song. Chips are single bits, walked from 1 upwards until the library has no
 * text for the next one.
 */
#include "PluginSupport.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

/* A VGZ's gzip header holds the original name and perhaps a comment; the probe's bytes reach past
 * them. Inflating stops at the ident's four bytes. */
int quorv_plugin_is_vgm(const void* data, size_t size) {
    static const char ident[4] = {'V', 'g', 'm', ' '};
    const unsigned char* bytes = data;
    if (size >= sizeof ident && memcmp(bytes, ident, sizeof ident) == 0) return 1;
    if (size < 2 || bytes[0] != 0x1F || bytes[1] != 0x8B) return 0;
    unsigned char head[sizeof ident];
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return 0; /* gzip wrapper only */
    z.next_in = (Bytef*)bytes;
    z.avail_in = (uInt)(size < QUORV_PROBE_BYTES ? size : QUORV_PROBE_BYTES);
    z.next_out = head;
    z.avail_out = sizeof head;
    /* Z_STREAM_END, a data error or, once the input is used up, Z_BUF_ERROR ends the loop, so a
       gzip file cut short cannot keep it running. */
    int result = Z_OK;
    while (result == Z_OK && z.avail_out > 0) result = inflate(&z, Z_SYNC_FLUSH);
    inflateEnd(&z);
    /* Output space of 0 means all four bytes of head were written, so the comparison reads no
       uninitialised bytes. */
    return z.avail_out == 0 && memcmp(head, ident, sizeof ident) == 0;
}

int quorv_plugin_is_gym(const void* data, size_t size, quorv_status* status, quorv_form* form) {
    *form = QUORV_FORM_PLAIN;
    *status = quorv_probe(data, size, form);
    const int gymForm =
        *form == QUORV_FORM_PLAIN || *form == QUORV_FORM_GYMX || *form == QUORV_FORM_GYMX_PACKED;
    /* The form must match as well as the status: a VGM form is refused here even when the probe
       succeeds. */
    return gymForm && (*status == QUORV_OK || *status == QUORV_ERR_TRUNCATED_HEADER);
}

void quorv_plugin_default_settings(quorv_plugin_settings* settings) {
    settings->loops = QUORV_DEFAULT_LOOPS;
    settings->fade_ms = QUORV_FADE_MODULE;
    settings->voices = 0;
    settings->chips = 0;
    settings->clamp = 1;
}

/* The comparison is case-sensitive, so callers pass lower case. 0 is no chip's bit and means not
   found. */
static uint32_t chipByName(const char* name) {
    for (uint32_t chip = 1; quorv_chip_name(chip) != NULL; chip <<= 1)
        if (strcmp(name, quorv_chip_name(chip)) == 0) return chip;
    return 0;
}

int quorv_plugin_parse_mute(const char* list, quorv_plugin_settings* settings, char* bad, size_t bad_size) {
    /* Collected apart and stored after the last entry, so an unknown name late in the list changes
       no setting. */
    uint32_t voices = 0, chips = 0;
    const char* p = list != NULL ? list : "";
    while (*p != '\0') {
        const char* end = strchr(p, ',');
        if (end == NULL) end = p + strlen(p);
        const char* first = p;
        const char* last = end;
        while (first < last && isspace((unsigned char)*first)) ++first;
        while (last > first && isspace((unsigned char)last[-1])) --last;
        char name[32];
        const size_t length = (size_t)(last - first);
        if (length > 0) {
            int voice = -1;
            uint32_t chip = 0;
            /* A name of 32 characters or more does not fit with its terminator; it skips the
               lookup and is reported as unknown. */
            if (length < sizeof name) {
                for (size_t i = 0; i < length; ++i) name[i] = (char)tolower((unsigned char)first[i]);
                name[length] = '\0';
                voice = quorv_voice_index(name);
                chip = chipByName(name);
            }
            if (voice < 0 && chip == 0) {
                /* The entry is not terminated in the list, so the precision limits the copy; it
                   keeps the user's own spelling. */
                if (bad_size > 0) snprintf(bad, bad_size, "%.*s", (int)length, first);
                return -1;
            }
            if (voice >= 0) voices |= 1u << voice;
            chips |= chip;
        }
        p = *end == ',' ? end + 1 : end;
    }
    settings->voices = voices;
    settings->chips = chips;
    return 0;
}

void quorv_plugin_mute_names(char* out, size_t out_size) {
    size_t at = 0;
    if (out_size == 0) return;
    out[0] = '\0';
    /* snprintf returns the length it wanted, so at can pass out_size after a cut; testing it first
       keeps out_size - at from wrapping around. */
    for (int voice = 0; voice < quorv_voice_count() && at < out_size; ++voice)
        at += (size_t)snprintf(out + at, out_size - at, "%s%s", voice == 0 ? "" : ", ",
                               quorv_voice_name(voice));
    const char* separator = ", or the chips ";
    for (uint32_t chip = 1; quorv_chip_name(chip) != NULL && at < out_size; chip <<= 1) {
        at += (size_t)snprintf(out + at, out_size - at, "%s%s", separator, quorv_chip_name(chip));
        separator = ", ";
    }
}

/* The first setter to fail ends the chain and gives the result; settings made before it stay in
   force. */
quorv_status quorv_plugin_apply(quorv_song* song, const quorv_plugin_settings* settings) {
    quorv_status status = quorv_set_loops(song, settings->loops);
    if (status == QUORV_OK) status = quorv_set_fade(song, settings->fade_ms);
    if (status == QUORV_OK) status = quorv_set_voice_mute(song, settings->voices);
    if (status == QUORV_OK) status = quorv_set_chip_mute(song, settings->chips);
    if (status == QUORV_OK) status = quorv_set_clamp(song, settings->clamp);
    return status;
}

void quorv_plugin_codec_text(const quorv_song* song, char* out, size_t out_size) {
    const uint32_t used = quorv_chips(song);
    const quorv_form form = quorv_get_form(song);
    size_t at = (size_t)snprintf(out, out_size, "%s",
                                 form == QUORV_FORM_VGM || form == QUORV_FORM_VGZ ? "VGM" : "GYM");
    const char* separator = " (";
    for (uint32_t chip = 1; quorv_chip_model(chip) != NULL; chip <<= 1) {
        if ((used & chip) == 0 || at >= out_size) continue;
        at += (size_t)snprintf(out + at, out_size - at, "%s%s", separator, quorv_chip_model(chip));
        separator = ", ";
    }
    if (used != 0 && at < out_size) snprintf(out + at, out_size - at, ")");
}

/* A run of exactly `digits` decimal digits at text; its value, or -1. */
static int number(const char* text, int digits) {
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        if (!isdigit((unsigned char)text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    /* A longer run is refused: with 4 digits, "1992/11" gives 1992 but "19921" gives -1. */
    return isdigit((unsigned char)text[digits]) ? -1 : value;
}

static int isDateSeparator(char c) { return c == '/' || c == '-' || c == '.'; }

int quorv_plugin_date(const char* text, int* year, int* month, int* day) {
    /* February allows 29 in every year, as the year is not consulted. */
    static const int monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (text == NULL) return 0;
    while (isspace((unsigned char)*text)) ++text;
    size_t length = strlen(text);
    while (length > 0 && isspace((unsigned char)text[length - 1])) --length;
    if (number(text, 4) > 0) {
        *year = number(text, 4);
        int* const fields[2] = {month, day};
        const char* p = text + 4;
        int parts = 1;
        for (; parts < 3 && isDateSeparator(*p); ++parts) {
            const int digits = isdigit((unsigned char)p[1]) && isdigit((unsigned char)p[2]) ? 2 : 1;
            const int value = number(p + 1, digits);
            /* The second pass can index by *month because the first stored a value from 1 to 12. */
            const int highest = parts == 1 ? 12 : monthDays[*month - 1];
            /* Leaves parts at what was read so far: "1992/13/05" returns 1 and *month stays
               untouched. */
            if (value < 1 || value > highest) break;
            *fields[parts - 1] = value;
            p += 1 + digits;
        }
        return parts;
    }
    /* For "17/10/1994" length is 10, so the separator is at index 5 and the year starts at 6. */
    if (length > 4 && (isDateSeparator(text[length - 5]) || text[length - 5] == ' ') &&
        number(text + length - 4, 4) > 0) {
        *year = number(text + length - 4, 4);
        return 1;
    }
    return 0;
}
