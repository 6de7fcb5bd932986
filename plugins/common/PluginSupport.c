/*
 * Does the work that both players need before and around rendering: judging whether bytes are a
 * GYM song, turning a mute list into masks, handing settings to a song and naming its chips.
 * Settings start from the defaults, may be changed by the mute parser, and reach a song through
 * quorv_plugin_apply. Nothing is kept between calls; results go into the caller's structures and
 * buffers.
 */
#include "PluginSupport.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

quorv_probe quorv_plugin_probe(const uint8_t* data, size_t size) {
    if (size >= 4 && memcmp(data, "GYMX", 4) == 0) return QUORV_PROBE_GYMX;
    if (size > QUORV_PLUGIN_PROBE_BYTES) size = QUORV_PLUGIN_PROBE_BYTES;
    size_t frameEnds = 0, writes = 0, at = 0;
    /* A command cut off by the end of the data still counts: a YM2612 write starting at byte 1023
       moves at to 1026, which ends the loop without a refusal. */
    while (at < size) {
        const uint8_t command = data[at];
        if (command == 0x00) {
            ++frameEnds;
            at += 1;
        } else if (command <= 0x02) { /* YM2612 port 0 or 1: register, value */
            ++writes;
            at += 3;
        } else if (command <= 0x06) { /* SN76489 byte, YM2413 address or data, DAC bank */
            ++writes;
            at += 2;
        } else {
            return QUORV_PROBE_NO;
        }
    }
    /* Zero bytes alone parse as frame ends, so at least one write is needed too. */
    return frameEnds > 0 && writes > 0 ? QUORV_PROBE_STREAM : QUORV_PROBE_NO;
}

void quorv_plugin_default_settings(quorv_plugin_settings* settings) {
    settings->loops = 2;
    settings->fade_ms = QUORV_FADE_MODULE;
    settings->voices = 0;
    settings->chips = 0;
    settings->clamp = 1;
}

static uint32_t chipByName(const char* name) {
    if (strcmp(name, "fm") == 0) return QUORV_CHIP_FM;
    if (strcmp(name, "psg") == 0) return QUORV_CHIP_PSG;
    if (strcmp(name, "opll") == 0) return QUORV_CHIP_OPLL;
    return 0;
}

int quorv_plugin_parse_mute(const char* list, quorv_plugin_settings* settings, char* bad, size_t bad_size) {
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
            /* A name of 32 characters or more skips the lookup and is reported as unknown, since
               it would not fit with its terminator. */
            if (length < sizeof name) {
                for (size_t i = 0; i < length; ++i) name[i] = (char)tolower((unsigned char)first[i]);
                name[length] = '\0';
                voice = quorv_voice_index(name);
                chip = chipByName(name);
            }
            if (voice < 0 && chip == 0) {
                if (bad_size > 0) snprintf(bad, bad_size, "%.*s", (int)length, first);
                return -1;
            }
            /* Masks are combined with OR, so repeated names do no harm. */
            if (voice >= 0) voices |= 1u << voice;
            chips |= chip;
        }
        p = *end == ',' ? end + 1 : end;
    }
    /* Stored once the whole list has parsed, so an unknown name late in the list changes nothing. */
    settings->voices = voices;
    settings->chips = chips;
    return 0;
}

quorv_status quorv_plugin_apply(quorv_song* song, const quorv_plugin_settings* settings) {
    /* Stops at the first setting refused and returns its status; those before it stay applied. */
    quorv_status status = quorv_set_loops(song, settings->loops);
    if (status == QUORV_OK) status = quorv_set_fade(song, settings->fade_ms);
    if (status == QUORV_OK) status = quorv_set_voice_mute(song, settings->voices);
    if (status == QUORV_OK) status = quorv_set_chip_mute(song, settings->chips);
    if (status == QUORV_OK) status = quorv_set_clamp(song, settings->clamp);
    return status;
}

void quorv_plugin_codec_text(const quorv_song* song, char* out, size_t out_size) {
    static const struct {
        uint32_t chip;
        const char* name;
    } chips[] = {{QUORV_CHIP_FM, "YM2612"}, {QUORV_CHIP_PSG, "SN76489"}, {QUORV_CHIP_OPLL, "YM2413"}};
    const uint32_t used = quorv_chips(song);
    /* snprintf returns the length the full text needs, so at can pass out_size when text is cut;
       the tests below then stop further writes. Chips 1 and 4 give "GYM (YM2612, YM2413)". */
    size_t at = (size_t)snprintf(out, out_size, "GYM");
    const char* separator = " (";
    for (size_t i = 0; i < sizeof chips / sizeof chips[0]; ++i) {
        if ((used & chips[i].chip) == 0 || at >= out_size) continue;
        at += (size_t)snprintf(out + at, out_size - at, "%s%s", separator, chips[i].name);
        separator = ", ";
    }
    if (used != 0 && at < out_size) snprintf(out + at, out_size - at, ")");
}
