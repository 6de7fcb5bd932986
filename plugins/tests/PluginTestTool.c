/* The plug-in tests' helper, over the public C API only:
 *   quorv-plugin-tool fixtures DIR
 *       writes the test songs (plain.gym, gymx.gym, packed.gym: FM, SN76489 and YM2413 parts,
 *       loud enough that the mix saturates; the GYMX ones loop and carry tags with Latin-1 text),
 *       files no typefinder may take for a song (text.txt, text.gym, random.bin, zeros.bin,
 *       frames.bin) and bad songs (short.gym, truncated.gym, corrupt.gym, noframes.gym)
 *   quorv-plugin-tool render SONG OUT [--loops N] [--fade MS] [--mute LIST] [--wrap] [--seek-ms MS]
 *       writes the raw PCM (S16 native-endian stereo) the C API renders with those settings: the
 *       reference the frameworks' output is compared with; the default is loops 2, the module's
 *       fade, clamp on, and an exact seek
 *   quorv-plugin-tool reason FILE
 *       prints the library's one-line reason why the file does not open as a song (nothing when
 *       it opens)
 *   quorv-plugin-tool tag SONG FIELD
 *       prints a header text (title, game, publisher, emulator, dumper, comment) or the length in
 *       ms (length)
 */
#include "GymBytes.h"
#include "Reference.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void psg(gym_bytes* b, int value) { gym_psg(b, (uint8_t)value); }
static void opll(gym_bytes* b, int reg, int value) { gym_opll(b, (uint8_t)reg, (uint8_t)value); }
static void psgTone(gym_bytes* b, int channel, int period, int attenuation) {
    psg(b, 0x80 | channel << 5 | (period & 0x0F));
    psg(b, period >> 4 & 0x3F);
    psg(b, 0x90 | channel << 5 | attenuation);
}

static void plainStream(gym_bytes* b) {
    gym_loud_fm(b);
    for (int bar = 0; bar < 12; ++bar) {
        for (int ch = 0; ch < 6; ++ch) gym_fm_note(b, ch, 3 + (ch + bar) % 3, 0x200 + 37 * ch + 11 * bar, 1);
        psgTone(b, bar % 3, 0x0FE - bar * 9, 0);
        psg(b, 0xE4 | (bar & 3)); /* noise */
        psg(b, 0xF0 | (bar % 4) * 3);
        gym_frames(b, 12);
        for (int ch = 0; ch < 6; ch += 2) gym_fm_note(b, ch, 4, 0x280, 0);
        gym_frames(b, 8);
    }
}

static void opllStream(gym_bytes* b) {
    opll(b, 0x00, 0x21); /* a user instrument */
    opll(b, 0x01, 0x21);
    opll(b, 0x02, 0x1A);
    opll(b, 0x04, 0xF0);
    opll(b, 0x05, 0xF4);
    opll(b, 0x06, 0x44);
    opll(b, 0x07, 0x23);
    for (int step = 0; step < 10; ++step) {
        for (int ch = 0; ch < 6; ++ch) {
            opll(b, 0x30 + ch, ((ch + step) % 16) << 4); /* instrument, loudest */
            opll(b, 0x10 + ch, (0x81 + 13 * ch + 7 * step) & 0xFF);
            opll(b, 0x20 + ch, 0x10 | (2 + ch % 3) << 1);
        }
        opll(b, 0x0E, 0x20 | (1 << (step % 5))); /* rhythm mode, one drum */
        psgTone(b, 2, 0x150 + step * 5, 2);
        gym_frames(b, 9);
        for (int ch = 0; ch < 6; ch += 3) opll(b, 0x20 + ch, 0x00);
        opll(b, 0x0E, 0x20);
        gym_frames(b, 6);
    }
}

static int writeFile(const char* dir, const char* name, const void* data, size_t size) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE* f = fopen(path, "wb");
    if (f == NULL || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

static int fixtures(const char* dir) {
    int failed = 0;
    gym_bytes plain = {0};
    plainStream(&plain);
    failed |= writeFile(dir, "plain.gym", plain.data, plain.size);

    /* Latin-1 text in the header ("Caf\xE9"): the tags come out as UTF-8. */
    static const char* const gymxTags[6] = {"Caf\xE9 Theme", "Fixture Quest", "Quorv Soft", "emu 1.0", "A. Dumper",
                                            "Loops from its second bar."};
    gym_bytes gymx = {0};
    gym_header(&gymx, gymxTags, 20, 0);
    plainStream(&gymx);
    failed |= writeFile(dir, "gymx.gym", gymx.data, gymx.size);

    static const char* const packedTags[6] = {"Packed Drums", "Fixture Quest II", "", "", "B. Dumper", ""};
    gym_bytes stream = {0};
    opllStream(&stream);
    gym_bytes packed = {0};
    if (gym_packed(&packed, &stream, packedTags, 30) != 0) return 1;
    failed |= writeFile(dir, "packed.gym", packed.data, packed.size);

    /* Not songs. */
    static const char text[] = "These are notes about a song, not a song.\nLine two.\n";
    failed |= writeFile(dir, "text.txt", text, sizeof text - 1);
    failed |= writeFile(dir, "text.gym", text, sizeof text - 1);
    unsigned char block[4096];
    unsigned state = 12345;
    for (size_t i = 0; i < sizeof block; ++i) {
        state = state * 1103515245u + 12345u;
        block[i] = (unsigned char)(state >> 16);
    }
    failed |= writeFile(dir, "random.bin", block, sizeof block);
    memset(block, 0, sizeof block);
    failed |= writeFile(dir, "zeros.bin", block, sizeof block);
    failed |= writeFile(dir, "frames.bin", block, 300); /* frame ends and nothing else: no song to claim */

    /* Bad songs: each fails to open with its own reason. */
    failed |= writeFile(dir, "short.gym", "\x00\x00", 2);
    failed |= writeFile(dir, "truncated.gym", gymx.data, 200);
    gym_bytes corrupt = {0};
    gym_header(&corrupt, packedTags, 0, 1000);
    gym_put(&corrupt, text, sizeof text - 1);
    failed |= writeFile(dir, "corrupt.gym", corrupt.data, corrupt.size);
    /* A header and writes, but no frame end: no song. */
    gym_bytes noFrames = {0};
    gym_header(&noFrames, packedTags, 0, 0);
    gym_loud_fm(&noFrames);
    failed |= writeFile(dir, "noframes.gym", noFrames.data, noFrames.size);
    gym_free(&plain);
    gym_free(&gymx);
    gym_free(&stream);
    gym_free(&packed);
    gym_free(&corrupt);
    gym_free(&noFrames);
    return failed;
}

static int render(int argc, char** argv) {
    reference_settings settings = reference_defaults;
    long long seekMs = -1;
    for (int i = 4; i < argc; ++i) {
        const int more = i + 1 < argc;
        if (strcmp(argv[i], "--loops") == 0 && more) settings.loops = (uint32_t)strtoul(argv[++i], NULL, 10);
        else if (strcmp(argv[i], "--fade") == 0 && more) settings.fade_ms = (int32_t)strtol(argv[++i], NULL, 10);
        else if (strcmp(argv[i], "--mute") == 0 && more) settings.mute = argv[++i];
        else if (strcmp(argv[i], "--wrap") == 0) settings.clamp = 0;
        else if (strcmp(argv[i], "--seek-ms") == 0 && more) seekMs = strtoll(argv[++i], NULL, 10);
        else {
            fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    quorv_song* song = reference_open(argv[2], &settings);
    if (song == NULL) return 1;
    if (seekMs >= 0) quorv_seek_ms(song, (uint64_t)seekMs, QUORV_SEEK_EXACT, NULL);
    size_t size = 0;
    int16_t* pcm = reference_render(song, SIZE_MAX, &size);
    quorv_close(song);
    FILE* out = fopen(argv[3], "wb");
    const int ok = out != NULL && fwrite(pcm, 1, size, out) == size && fclose(out) == 0;
    free(pcm);
    return ok ? 0 : 1;
}

static int tag(const char* path, const char* field) {
    static const char* const names[6] = {"title", "game", "publisher", "emulator", "dumper", "comment"};
    quorv_song* song = NULL;
    if (quorv_open_file(path, &song) != QUORV_OK) return 1;
    if (strcmp(field, "length") == 0) printf("%llu\n", (unsigned long long)quorv_length_ms(song));
    for (int i = 0; i < 6; ++i) {
        if (strcmp(field, names[i]) == 0) {
            const char* text = quorv_get_tag(song, (quorv_tag)i);
            printf("%s\n", text != NULL ? text : "");
        }
    }
    quorv_close(song);
    return 0;
}

static int reason(const char* path) {
    quorv_song* song = NULL;
    const quorv_status status = quorv_open_file(path, &song);
    if (status != QUORV_OK) printf("%s\n", quorv_open_error_text());
    quorv_close(song);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "fixtures") == 0) return fixtures(argv[2]);
    if (argc >= 4 && strcmp(argv[1], "render") == 0) return render(argc, argv);
    if (argc == 3 && strcmp(argv[1], "reason") == 0) return reason(argv[2]);
    if (argc == 4 && strcmp(argv[1], "tag") == 0) return tag(argv[2], argv[3]);
    fprintf(stderr, "usage: quorv-plugin-tool fixtures DIR | render SONG OUT [options] | reason FILE | tag SONG FIELD\n");
    return 2;
}
