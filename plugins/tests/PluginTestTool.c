/* The plug-in tests' helper, over the public C API only:
 *   quorv-plugin-tool fixtures DIR
 *       writes the test songs (plain.gym, gymx.gym, packed.gym: FM, SN76489 and YM2413 parts,
 *       loud enough that the mix saturates; the GYMX ones loop and carry tags with Latin-1 text),
 *       files no typefinder may take for a song (text.txt, text.gym, random.bin, zeros.bin,
 *       frames.bin) and bad songs (short.gym, truncated.gym, corrupt.gym)
 *   quorv-plugin-tool render SONG OUT [--loops N] [--fade MS] [--mute LIST] [--wrap] [--seek-ms MS]
 *       writes the raw PCM (S16 native-endian stereo) the C API renders with those settings: the
 *       reference the frameworks' output is compared with; the default is loops 2, the module's
 *       fade, clamp on, and an exact seek
 *   quorv-plugin-tool reason FILE
 *       prints why the file does not open as a song (nothing when it opens)
 *   quorv-plugin-tool tag SONG FIELD
 *       prints a header text (title, game, publisher, emulator, dumper, comment) or the length in
 *       ms (length)
 */
#include "Reference.h"

#include <stdint.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

typedef struct {
    unsigned char* data;
    size_t size, capacity;
} Bytes;

static void put(Bytes* b, const void* data, size_t size) {
    if (b->size + size > b->capacity) {
        b->capacity = (b->size + size) * 2 + 256;
        b->data = realloc(b->data, b->capacity);
        if (b->data == NULL) abort();
    }
    memcpy(b->data + b->size, data, size);
    b->size += size;
}
static void cmd3(Bytes* b, int c, int x, int y) {
    const unsigned char bytes[3] = {(unsigned char)c, (unsigned char)x, (unsigned char)y};
    put(b, bytes, c == 0x00 ? 1 : (c <= 0x02 ? 3 : 2));
}
static void frames(Bytes* b, int n) {
    for (int i = 0; i < n; ++i) cmd3(b, 0x00, 0, 0);
}
static void fm(Bytes* b, int channel, int reg, int value) { /* channel 0..5; reg with the channel offset */
    cmd3(b, channel < 3 ? 0x01 : 0x02, reg + channel % 3, value);
}
static void fmGlobal(Bytes* b, int reg, int value) { cmd3(b, 0x01, reg, value); }
static void psg(Bytes* b, int value) { cmd3(b, 0x03, value, 0); }
static void opll(Bytes* b, int reg, int value) {
    cmd3(b, 0x05, reg, 0);
    cmd3(b, 0x06, value, 0);
}

/* Six FM channels, every operator a carrier at full level: together they overflow 16 bits. */
static void fmVoices(Bytes* b) {
    for (int ch = 0; ch < 6; ++ch) {
        for (int op = 0; op < 4; ++op) {
            fm(b, ch, 0x30 + op * 4, 0x01 + op);    /* detune 0, multiple 1..4 */
            fm(b, ch, 0x40 + op * 4, 0x00);         /* total level: loudest */
            fm(b, ch, 0x50 + op * 4, 0x1F);         /* attack rate: fastest */
            fm(b, ch, 0x60 + op * 4, 0x04);         /* first decay */
            fm(b, ch, 0x70 + op * 4, 0x02);         /* second decay */
            fm(b, ch, 0x80 + op * 4, 0x27);         /* sustain level, release rate */
        }
        fm(b, ch, 0xB0, 0x07 | (ch << 3 & 0x38)); /* algorithm 7, some feedback */
        fm(b, ch, 0xB4, 0xC0);                    /* both speakers */
    }
}
static void fmNote(Bytes* b, int ch, int block, int fnum, int on) {
    fm(b, ch, 0xA4, block << 3 | fnum >> 8);
    fm(b, ch, 0xA0, fnum & 0xFF);
    fmGlobal(b, 0x28, (on ? 0xF0 : 0x00) | (ch < 3 ? ch : ch + 1));
}
static void psgTone(Bytes* b, int channel, int period, int attenuation) {
    psg(b, 0x80 | channel << 5 | (period & 0x0F));
    psg(b, period >> 4 & 0x3F);
    psg(b, 0x90 | channel << 5 | attenuation);
}

static void plainStream(Bytes* b) {
    fmVoices(b);
    for (int bar = 0; bar < 12; ++bar) {
        for (int ch = 0; ch < 6; ++ch) fmNote(b, ch, 3 + (ch + bar) % 3, 0x200 + 37 * ch + 11 * bar, 1);
        psgTone(b, bar % 3, 0x0FE - bar * 9, 0);
        psg(b, 0xE4 | (bar & 3)); /* noise */
        psg(b, 0xF0 | (bar % 4) * 3);
        frames(b, 12);
        for (int ch = 0; ch < 6; ch += 2) fmNote(b, ch, 4, 0x280, 0);
        frames(b, 8);
    }
}

static void opllStream(Bytes* b) {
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
        frames(b, 9);
        for (int ch = 0; ch < 6; ch += 3) opll(b, 0x20 + ch, 0x00);
        opll(b, 0x0E, 0x20);
        frames(b, 6);
    }
}

static void header(Bytes* b, const char* const tags[6], unsigned loopFrame, unsigned unpacked) {
    static const size_t offsets[6] = {4, 36, 68, 100, 132, 164};
    static const size_t sizes[6] = {32, 32, 32, 32, 32, 256};
    unsigned char h[428];
    memset(h, 0, sizeof h);
    memcpy(h, "GYMX", 4);
    for (int i = 0; i < 6; ++i) {
        const size_t n = strlen(tags[i]);
        memcpy(h + offsets[i], tags[i], n < sizes[i] ? n : sizes[i]);
    }
    for (int i = 0; i < 4; ++i) {
        h[420 + i] = (unsigned char)(loopFrame >> (8 * i));
        h[424 + i] = (unsigned char)(unpacked >> (8 * i));
    }
    put(b, h, sizeof h);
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
    Bytes plain = {0};
    plainStream(&plain);
    failed |= writeFile(dir, "plain.gym", plain.data, plain.size);

    /* Latin-1 text in the header ("Caf\xE9"): the tags come out as UTF-8. */
    static const char* const gymxTags[6] = {"Caf\xE9 Theme", "Fixture Quest", "Quorv Soft", "emu 1.0", "A. Dumper",
                                            "Loops from its second bar."};
    Bytes gymx = {0};
    header(&gymx, gymxTags, 20, 0);
    plainStream(&gymx);
    failed |= writeFile(dir, "gymx.gym", gymx.data, gymx.size);

    static const char* const packedTags[6] = {"Packed Drums", "Fixture Quest II", "", "", "B. Dumper", ""};
    Bytes stream = {0};
    opllStream(&stream);
    uLongf packedSize = compressBound((uLong)stream.size);
    unsigned char* packedData = malloc(packedSize);
    if (packedData == NULL || compress2(packedData, &packedSize, stream.data, (uLong)stream.size, 9) != Z_OK) return 1;
    Bytes packed = {0};
    header(&packed, packedTags, 30, (unsigned)stream.size);
    put(&packed, packedData, packedSize);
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
    Bytes corrupt = {0};
    header(&corrupt, packedTags, 0, 1000);
    put(&corrupt, text, sizeof text - 1);
    failed |= writeFile(dir, "corrupt.gym", corrupt.data, corrupt.size);
    free(plain.data);
    free(gymx.data);
    free(stream.data);
    free(packed.data);
    free(packedData);
    free(corrupt.data);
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
    if (status != QUORV_OK) printf("%s\n", quorv_status_text(status));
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
