/* The plug-in tests' helper, over the public C API only:
 *   quorv-plugin-tool fixtures DIR
 *       writes the test songs (plain.gym, gymx.gym, packed.gym: FM, SN76489 and YM2413 parts,
 *       loud enough that the mix saturates; the GYMX ones loop and carry tags with Latin-1 text),
 *       files no typefinder may take for a song (text.txt, text.gym, random.bin, zeros.bin,
 *       frames.bin, text.gz, text.vgz: gzip data that is no VGM) and bad songs (short.gym,
 *       truncated.gym, corrupt.gym, noframes.gym, truncated.vgm, cut.vgz); the same music in VGM form
 *       (song.vgm: plain.gym's FM and SN76489 parts, looping, with a GD3 tag; drums.vgz:
 *       packed.gym's YM2413 part, gzip-compressed with a name in the gzip header) and both again
 *       named .bin (song.bin, drums.bin), to be recognised by their bytes alone
 *   quorv-plugin-tool render SONG OUT [--loops N] [--fade MS] [--mute LIST] [--wrap] [--seek-ms MS]
 *       writes the raw PCM (S16 native-endian stereo) the C API renders with those settings: the
 *       reference the frameworks' output is compared with; the default is loops 2, the module's
 *       fade, clamp on, and an exact seek
 *   quorv-plugin-tool reason FILE
 *       prints the library's one-line reason why the file does not open as a song (nothing when
 *       it opens)
 *   quorv-plugin-tool tag SONG FIELD
 *       prints a header text (title, game, publisher, emulator, dumper, comment, system, date),
 *       the length in ms (length) or the format the codec line names (format: GYM or VGM)
 *   quorv-plugin-tool plays-vgm SONG
 *       whether the library plays VGM songs: exits 0 when its probe names SONG, a VGM file, a VGM
 *       song, else says so and exits 1
 */
#include "GymBytes.h"
#include "Reference.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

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

/* ---- VGM ---- */

static void put16(gym_bytes* b, unsigned value) {
    const uint8_t bytes[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    gym_put(b, bytes, 2);
}
static void put32(gym_bytes* b, uint32_t value) {
    put16(b, value & 0xFFFF);
    put16(b, value >> 16);
}
static void set32(gym_bytes* b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b->data[at + (size_t)i] = (uint8_t)(value >> 8 * i);
}

/* The wait that stands for frame end number `frame` of a GYM stream: the waits take each of the
 * format's forms (1/60 s, 1/50 s, a counted wait, a short one), so a song's time is no whole number
 * of frames. Returns the samples it waits. */
static uint32_t vgmWait(gym_bytes* b, unsigned frame) {
    static const uint8_t sixtieth = 0x62, fiftieth = 0x63;
    switch (frame % 4) {
    case 0:
        gym_put(b, &sixtieth, 1);
        return 735;
    case 1:
        gym_put(b, &fiftieth, 1);
        return 882;
    case 2: {
        const uint8_t wait[3] = {0x61, 0x9A, 0x02}; /* 666 */
        gym_put(b, wait, 3);
        return 666;
    }
    default: {
        const uint8_t shortWait = 0x7B; /* 12 */
        gym_put(b, &sixtieth, 1);
        gym_put(b, &shortWait, 1);
        return 735 + 12;
    }
    }
}

/* A VGM 1.50 file of a GYM stream's writes, one for one, each frame end a wait (vgmWait); the
 * loop starts at frame loopFrame (0: no loop). tags: the GD3 tag's eleven strings in Latin-1
 * (null: no tag). */
static void vgmFile(gym_bytes* out, const gym_bytes* gym, unsigned loopFrame, const char* const tags[11]) {
    gym_bytes c = {0};
    uint32_t samples = 0, loopSamples = 0;
    size_t loopAt = 0;
    unsigned frame = 0;
    int opll = 0;
    uint8_t address = 0;
    for (size_t i = 0; i < gym->size;) {
        const uint8_t* p = gym->data + i;
        if (loopFrame > 0 && frame == loopFrame && loopAt == 0) {
            loopAt = c.size;
            loopSamples = samples;
        }
        switch (p[0]) {
        case 0x00:
            samples += vgmWait(&c, frame++);
            i += 1;
            break;
        case 0x01:
        case 0x02: {
            const uint8_t write[3] = {(uint8_t)(0x51 + p[0]), p[1], p[2]};
            gym_put(&c, write, 3);
            i += 3;
            break;
        }
        case 0x03:
        case 0x04: {
            const uint8_t write[2] = {p[0] == 0x03 ? 0x50 : 0x4F, p[1]};
            gym_put(&c, write, 2);
            i += 2;
            break;
        }
        case 0x05:
            address = p[1];
            i += 2;
            break;
        default: { /* 0x06: the YM2413's data to the address before */
            const uint8_t write[3] = {0x51, address, p[1]};
            gym_put(&c, write, 3);
            opll = 1;
            i += 2;
            break;
        }
        }
    }
    const uint8_t end = 0x66;
    gym_put(&c, &end, 1);

    enum { headerSize = 0x40 };
    uint8_t header[headerSize];
    memset(header, 0, sizeof header);
    gym_put(out, header, sizeof header);
    memcpy(out->data, "Vgm ", 4);
    set32(out, 0x08, 0x150);
    set32(out, 0x0C, 3579545);
    set32(out, 0x10, opll ? 3579545 : 0);
    set32(out, 0x18, samples);
    if (loopAt > 0) {
        set32(out, 0x1C, (uint32_t)(headerSize + loopAt - 0x1C));
        set32(out, 0x20, samples - loopSamples);
    }
    set32(out, 0x24, 60);
    out->data[0x28] = 0x09; /* noise feedback 0x0009, a 16-bit shift register */
    out->data[0x2A] = 16;
    set32(out, 0x2C, opll ? 0 : 7670453);
    set32(out, 0x34, headerSize - 0x34);
    gym_put(out, c.data, c.size);
    gym_free(&c);
    if (tags != NULL) {
        gym_bytes text = {0};
        for (int t = 0; t < 11; ++t) {
            for (const char* ch = tags[t] != NULL ? tags[t] : ""; *ch != '\0'; ++ch)
                put16(&text, (unsigned char)*ch);
            put16(&text, 0);
        }
        set32(out, 0x14, (uint32_t)(out->size - 0x14));
        gym_put(out, "Gd3 ", 4);
        put32(out, 0x100);
        put32(out, (uint32_t)text.size);
        gym_put(out, text.data, text.size);
        gym_free(&text);
    }
    set32(out, 0x04, (uint32_t)(out->size - 4));
}

/* data as a gzip file, with name (may be null) in its header as gzip(1) puts it. Returns 0, or -1
 * when zlib fails. */
static int gzipBytes(gym_bytes* out, const void* data, size_t size, const char* name) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
    gz_header header;
    memset(&header, 0, sizeof header);
    header.name = (Bytef*)name;
    header.os = 3; /* Unix */
    if (name != NULL && deflateSetHeader(&z, &header) != Z_OK) return -1;
    const uLong bound = deflateBound(&z, (uLong)size) + (name != NULL ? strlen(name) + 1 : 0);
    uint8_t* packed = malloc(bound);
    if (packed == NULL) return -1;
    z.next_in = (Bytef*)data;
    z.avail_in = (uInt)size;
    z.next_out = packed;
    z.avail_out = (uInt)bound;
    const int result = deflate(&z, Z_FINISH);
    if (result == Z_STREAM_END) gym_put(out, packed, bound - z.avail_out);
    deflateEnd(&z);
    free(packed);
    return result == Z_STREAM_END ? 0 : -1;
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

    /* VGM and VGZ, and both under a name that says nothing. */
    static const char* const songTags[11] = {"Caf\xE9 Theme",
                                             "",
                                             "Fixture Quest",
                                             "",
                                             "Quorv System",
                                             "",
                                             "A. Composer",
                                             "",
                                             "2026/12/31",
                                             "A. Logger",
                                             "Loops from its second bar."};
    gym_bytes song = {0};
    vgmFile(&song, &plain, 20, songTags);
    failed |= writeFile(dir, "song.vgm", song.data, song.size);
    failed |= writeFile(dir, "song.bin", song.data, song.size);
    failed |= writeFile(dir, "truncated.vgm", song.data, 0x30);
    static const char* const drumTags[11] = {"", "Drums", "Fixture Quest II", "", "", "", "",
                                             "", "",      "B. Logger",        ""};
    gym_bytes drums = {0}, drumsVgz = {0};
    vgmFile(&drums, &stream, 0, drumTags);
    if (gzipBytes(&drumsVgz, drums.data, drums.size, "drums.vgm") != 0) return 1;
    failed |= writeFile(dir, "drums.vgz", drumsVgz.data, drumsVgz.size);
    failed |= writeFile(dir, "drums.bin", drumsVgz.data, drumsVgz.size);
    failed |= writeFile(dir, "cut.vgz", drumsVgz.data, drumsVgz.size / 2); /* the gzip stream ends early */
    gym_bytes textGz = {0};
    if (gzipBytes(&textGz, text, sizeof text - 1, "text.txt") != 0) return 1;
    failed |= writeFile(dir, "text.gz", textGz.data, textGz.size);
    failed |= writeFile(dir, "text.vgz", textGz.data, textGz.size);
    gym_free(&song);
    gym_free(&drums);
    gym_free(&drumsVgz);
    gym_free(&textGz);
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
    static const char* const names[8] = {"title",  "game",    "publisher", "emulator",
                                         "dumper", "comment", "system",    "date"};
    quorv_song* song = NULL;
    if (quorv_open_file(path, &song) != QUORV_OK) return 1;
    if (strcmp(field, "length") == 0) printf("%llu\n", (unsigned long long)quorv_length_ms(song));
    const quorv_form form = quorv_get_form(song);
    if (strcmp(field, "format") == 0)
        printf("%s\n", form == QUORV_FORM_VGM || form == QUORV_FORM_VGZ ? "VGM" : "GYM");
    for (int i = 0; i < 8; ++i) {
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

static int playsVgm(const char* path) {
    unsigned char head[QUORV_PROBE_BYTES];
    FILE* f = fopen(path, "rb");
    const size_t size = f != NULL ? fread(head, 1, sizeof head, f) : 0;
    if (f != NULL) fclose(f);
    quorv_form form = QUORV_FORM_PLAIN;
    if (quorv_probe(head, size, &form) == QUORV_OK && form == QUORV_FORM_VGM) return 0;
    printf("skipped: VGM songs played (the library does not take %s for a VGM song)\n", path);
    return 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "fixtures") == 0) return fixtures(argv[2]);
    if (argc >= 4 && strcmp(argv[1], "render") == 0) return render(argc, argv);
    if (argc == 3 && strcmp(argv[1], "reason") == 0) return reason(argv[2]);
    if (argc == 4 && strcmp(argv[1], "tag") == 0) return tag(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "plays-vgm") == 0) return playsVgm(argv[2]);
    fprintf(
        stderr,
        "usage: quorv-plugin-tool fixtures DIR | render SONG OUT [options] | reason FILE | tag SONG FIELD | "
        "plays-vgm SONG\n");
    return 2;
}
