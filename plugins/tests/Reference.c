/*
 * Opens a song with each setting applied by its own library call, then renders it into one growing
 * buffer as the PCM to compare against. The caller owns both the song from reference_open and the
 * buffer from reference_render.
 */
#include "Reference.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const reference_settings reference_defaults = {2, QUORV_FADE_MODULE, "", 1};

/* Ors each name's bit into the masks and returns -1 at the first unknown one; an empty list yields
   no token and mutes nothing. */
static int muteByName(const char* list, uint32_t* voices, uint32_t* chips) {
    /* strtok writes terminators into its string, so it gets a copy. */
    char copy[256];
    snprintf(copy, sizeof copy, "%s", list);
    for (char* name = strtok(copy, ","); name != NULL; name = strtok(NULL, ",")) {
        if (strcmp(name, "fm") == 0) *chips |= QUORV_CHIP_FM;
        else if (strcmp(name, "psg") == 0) *chips |= QUORV_CHIP_PSG;
        else if (strcmp(name, "opll") == 0) *chips |= QUORV_CHIP_OPLL;
        else if (quorv_voice_index(name) >= 0) *voices |= 1u << quorv_voice_index(name);
        else return -1;
    }
    return 0;
}

quorv_song* reference_open(const char* path, const reference_settings* settings) {
    quorv_song* song = NULL;
    const quorv_status status = quorv_open_file(path, &song);
    if (status != QUORV_OK) {
        fprintf(stderr, "%s: %s\n", path, quorv_status_text(status));
        return NULL;
    }
    uint32_t voices = 0, chips = 0;
    if (muteByName(settings->mute, &voices, &chips) != 0) {
        fprintf(stderr, "unknown voice in \"%s\"\n", settings->mute);
        /* The song is already open here, and a null return leaves the caller nothing to close. */
        quorv_close(song);
        return NULL;
    }
    quorv_set_loops(song, settings->loops);
    quorv_set_fade(song, settings->fade_ms);
    quorv_set_voice_mute(song, voices);
    quorv_set_chip_mute(song, chips);
    quorv_set_clamp(song, settings->clamp);
    return song;
}

int16_t* reference_render(quorv_song* song, size_t max_pairs, size_t* size) {
    size_t capacity = 1 << 16, pairs = 0;
    int16_t* pcm = malloc(capacity * 4);
    while (pcm != NULL && pairs < max_pairs) {
        if (pairs == capacity) {
            capacity *= 2;
            int16_t* grown = realloc(pcm, capacity * 4);
            if (grown == NULL) break;
            pcm = grown;
        }
        size_t want = capacity - pairs, written = 0;
        /* With max_pairs 100000, the first pass asks for 65536 pairs and the second for 34464. */
        if (want > max_pairs - pairs) want = max_pairs - pairs;
        quorv_render(song, pcm + pairs * 2, want, &written);
        pairs += written;
        /* A short count is taken as the song's end. */
        if (written < want) break;
    }
    if (pcm == NULL) abort();
    *size = pairs * 4;
    return pcm;
}
