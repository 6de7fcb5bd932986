/* The public C API as a C program uses it: statuses and reasons, the probe, the default mix, chip
 * names, facts and tags, exact lengths, reproducible renders and seeks, voices, and threads
 * driving songs side by side. Fixtures are written with tests/support/GymBytes.h. */
#include <quorv/quorv.h>

#include "GymBytes.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Tally of failed checks. A failure does not stop the run, so one run can report several; main
   compares the tally before and after each test for the ok or FAILED line and turns a nonzero
   total into exit status 1. */
static int failures = 0;

/* The do-while makes the macro a single statement, so it can stand under an unbraced if, as in
   testClampDefault. The condition is evaluated exactly once, so calls that render or seek can be
   placed inside it. */
#define CHECK(cond)                                                          \
    do {                                                                     \
        if (!(cond)) {                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                      \
        }                                                                    \
    } while (0)

/* ---- Fixtures ---- */

/* One second: every voice of the three chips sounds. Frames 0-29: six FM channels, three
 * SN76489 tones and noise, nine YM2413 channels; frames 30-59: the DAC in channel 6's place and
 * the YM2413 in rhythm mode with all five drums. Variant 0 selects the YM2612's third prescaler. */
static gym_bytes allVoices(int variant) {
    /* Starts as an empty buffer that the gym_ helpers append to in stream order. The caller owns
       the result and must free it. */
    gym_bytes b = {0};
    if (variant == 0)
        gym_fm(&b, 0, 0x2F, 0); /* a prescaler of its own: the YM2612's rate tables are shared */
    for (int ch = 0; ch < 6; ++ch) {
        /* Channels 0-2 are written through port 0 and channels 3-5 through port 1 with the same
           register offsets: channel 5 becomes port 1, offset 2. */
        const int port = ch / 3, c = ch % 3;
        /* An operator's registers lie 4 apart with the channel offset added, so operator 3 of
           offset 2 has its first register at 0x30 + 12 + 2 = 0x3E. */
        for (int op = 0; op < 4; ++op) {
            gym_fm(&b, port, (uint8_t)(0x30 + 4 * op + c), 0x01);
            /* This register is an attenuation, so the last operator at 0x08 is louder than the
               other three at 0x20. */
            gym_fm(&b, port, (uint8_t)(0x40 + 4 * op + c), op == 3 ? 0x08 : 0x20);
            gym_fm(&b, port, (uint8_t)(0x50 + 4 * op + c), 0x1F);
            gym_fm(&b, port, (uint8_t)(0x80 + 4 * op + c), 0x0F);
        }
        /* Algorithm 7 without feedback sends all four operators straight to the output, so each
           one is heard. */
        gym_fm(&b, port, (uint8_t)(0xB0 + c), 0x07);
        gym_fm(&b, port, (uint8_t)(0xB4 + c), 0xC0);
        /* The high byte goes first because the chip holds it until the low byte at 0xA0 is
           written. Stepping by 2 per channel leaves room for the variant: channel 0 gets 0x18 or
           0x19 and channel 1 gets 0x1A or 0x1B, so no two channels or variants share a pitch. */
        gym_fm(&b, port, (uint8_t)(0xA4 + c), (uint8_t)(0x18 + 2 * ch + variant));
        gym_fm(&b, port, (uint8_t)(0xA0 + c), 0x69);
        /* Key-on goes through port 0 for both halves of the chip, and its channel code skips 3:
           channel 2 is 0xF2 and channel 3 is 0xF4. The upper four bits start all four operators. */
        gym_fm(&b, 0, 0x28, (uint8_t)(0xF0 | (port * 4 + c)));
    }
    /* Each row is a latch byte, a data byte and an attenuation of 0, which is full volume. The
       first tone takes its low four bits from 0x80 and its upper six from 0x10, giving period
       0x100; the second gives 0xC5 and the third 0x8A. */
    const uint8_t tone[4][3] = {{0x80, 0x10, 0x90}, {0xA5, 0x0C, 0xB0}, {0xCA, 0x08, 0xD0}, {0xE4, 0x00, 0xF0}};
    for (int v = 0; v < 4; ++v) {
        gym_psg(&b, tone[v][0]);
        /* Noise is set by its one latch byte, so the filler 0x00 in the last row is not sent. */
        if (v < 3) gym_psg(&b, tone[v][1]);
        gym_psg(&b, tone[v][2]);
    }
    for (int ch = 0; ch < 9; ++ch) {
        /* The upper four bits pick the instrument and the lower four the attenuation. Channels 0-8
           get instruments 1-9 at full volume; 0 is avoided because it is the user-defined
           instrument, whose registers are not written here. */
        gym_opll(&b, (uint8_t)(0x30 + ch), (uint8_t)(((ch % 15) + 1) << 4));
        /* The largest value is 0x60 + 128 + 1 = 0xE1, so the low pitch byte does not overflow for
           either variant. */
        gym_opll(&b, (uint8_t)(0x10 + ch), (uint8_t)(0x60 + 16 * ch + variant));
        /* 0x18 sets the key-on bit together with octave 4, so the note starts here, after its
           instrument and low pitch byte are in place. */
        gym_opll(&b, (uint8_t)(0x20 + ch), 0x18);
    }
    gym_frames(&b, 30);
    gym_fm(&b, 0, 0x2B, 0x80);
    /* Rhythm mode is switched on with the five drum keys still clear. The drums' pitches and
       volumes follow, and the first strike comes later in the frame loop. */
    gym_opll(&b, 0x16, 0x20);
    gym_opll(&b, 0x26, 0x05);
    gym_opll(&b, 0x17, 0x50);
    gym_opll(&b, 0x27, 0x05);
    gym_opll(&b, 0x18, 0xC0);
    gym_opll(&b, 0x28, 0x01);
    gym_opll(&b, 0x36, 0x00);
    gym_opll(&b, 0x37, 0x00);
    gym_opll(&b, 0x38, 0x00);
    for (int f = 0; f < 30; ++f) {
        /* 0x20 releases the drums while keeping rhythm mode, and 0x3F holds all five keys. A drum
           sounds on the change from released to held, so variant 0 strikes in frames 1, 5, 9 and
           so on, and variant 1 in frames 1, 6, 11 and so on. */
        gym_opll(&b, 0x0E, (f % (4 + variant)) == 0 ? 0x20 : 0x3F);
        /* Four low and four high DAC values alternate, a square wave of 7.5 cycles per frame. The
           high level grows with the frame and ends at 0xE0 + 29 = 0xFD, still within a byte. */
        for (int i = 0; i < 60; ++i) gym_fm(&b, 0, 0x2A, (uint8_t)((i & 4) ? 0xE0 + f : 0x20));
        gym_frames(&b, 1);
    }
    return b;
}

/* Ten frames of an SN76489 tone, as a plain stream or behind a GYMX header with a loop frame. */
static gym_bytes toneSong(int gymx, uint32_t loopFrame) {
    /* The result is 10 frames of 735 pairs, 7350 in all, a number the length and fade tests rely
       on. */
    gym_bytes b = {0};
    if (gymx) gym_header(&b, NULL, loopFrame, 0);
    gym_psg(&b, 0x8E);
    gym_psg(&b, 0x0F);
    gym_psg(&b, 0x90);
    gym_frames(&b, 4);
    /* A latch byte alone replaces the low four bits of the period, so it goes from 0xFE to 0xF5
       after frame 4 and the pitch rises slightly. */
    gym_psg(&b, 0x85);
    gym_frames(&b, 6);
    return b;
}

/* A failed open is counted and the handle is returned as it is, without stopping the test. The
   caller closes the song. */
static quorv_song* openBytes(const gym_bytes* b) {
    quorv_song* song = NULL;
    const quorv_status status = quorv_open_memory(b->data, b->size, &song);
    CHECK(status == QUORV_OK);
    return song;
}

/* Renders to the end (at most limit pairs) in blocks of the given size; returns the pairs. */
static size_t renderAll(quorv_song* song, int16_t* out, size_t limit, size_t block) {
    /* Counts stereo pairs, while out holds two values per pair, hence the factor 2 in the pointer
       step. */
    size_t done = 0;
    while (done < limit) {
        size_t n = 0;
        /* The last request is trimmed to what is left, so no more than limit pairs are asked for.
           With limit 10000 and block 4096 the requests are 4096, 4096 and 1808. */
        const size_t ask = limit - done < block ? limit - done : block;
        CHECK(quorv_render(song, out ? out + 2 * done : NULL, ask, &n) == QUORV_OK || out == NULL);
        done += n;
        /* A block shorter than asked means the song has ended. A song that ends exactly on a block
           edge takes one more call, which yields 0, unless limit is reached first. */
        if (n < ask) break;
    }
    return done;
}

/* 64-bit FNV-1a over the samples, low byte first whatever the host's byte order: the sample -2 is
   0xFFFE and is hashed as 0xFE, then 0xFF. An empty run returns the starting constant. */
static uint64_t fnv(const int16_t* samples, size_t values) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < values; ++i) {
        const uint16_t v = (uint16_t)samples[i];
        h = (h ^ (v & 0xFFu)) * 0x100000001b3ull;
        h = (h ^ (v >> 8)) * 0x100000001b3ull;
    }
    return h;
}

/* ---- Statuses ---- */

/* Opens bytes that must fail with status, leaving a null handle and the reason given. */
static void checkRefused(const void* data, size_t size, quorv_status status, const char* reason) {
    quorv_song* song = (quorv_song*)&failures; /* must be set to null on failure */
    const quorv_status got = quorv_open_memory(data, size, &song);
    CHECK(got == status && song == NULL);
    /* The text is compared as well as the status because some reasons say more than the status
       line, such as which first byte was not a command. */
    if (strcmp(quorv_open_error_text(), reason) != 0) {
        fprintf(stderr, "reason \"%s\", expected \"%s\"\n", quorv_open_error_text(), reason);
        ++failures;
    }
}

/* Fails with "not found" on a second thread, so that the caller can tell whether its own reason
   text was disturbed. The open's result is ignored because the side effect is what matters. */
static void* failOpenOnThread(void* arg) {
    (void)arg;
    quorv_song* song = NULL;
    quorv_open_file("/nonexistent/song.gym", &song);
    return NULL;
}

/* The early check for an empty reason needs a thread whose last open did not fail, so this test
   must not be placed after one that leaves a failed open behind. */
static void testStatuses(void) {
    /* Every status's line, as programs show it; each its own. */
    static const char* const texts[] = {
        "no error",
        "invalid argument",
        "cannot open: No such file or directory",
        "cannot open: Permission denied",
        "cannot open: Is a directory",
        "cannot open: the file could not be read",
        "cannot open: File too large",
        "not a GYM song: shorter than 4 bytes",
        "not a GYM song: GYMX header is truncated",
        "packed payload is corrupt",
        "out of memory",
        "not a GYM song: no frames",
        "not a VGM song: the header is cut short",
        "not a VGZ song: the gzip data is damaged",
        "not a VGZ song: it unpacks to more than 64 MiB",
    };
    /* The table is indexed by status value, so it needs one line for each value from 0 up to the
       last: 15 lines for statuses 0 to 14. A new last status needs a new line here and a new bound
       in the loop. */
    CHECK(sizeof texts / sizeof texts[0] == QUORV_ERR_VGZ_TOO_LARGE + 1);
    for (int a = QUORV_OK; a <= QUORV_ERR_VGZ_TOO_LARGE; ++a) {
        if (strcmp(quorv_status_text(a), texts[a]) != 0) {
            fprintf(stderr, "status %d: \"%s\", expected \"%s\"\n", a, quorv_status_text(a), texts[a]);
            ++failures;
        }
    }
    CHECK(strcmp(quorv_status_text(QUORV_ERR_VGZ_TOO_LARGE + 1), "unknown status") == 0);
    CHECK(strcmp(quorv_status_text(-1), "unknown status") == 0);

    /* Each way an open fails, with its reason; the reason is the status text where there is no
     * more to say. */
    CHECK(strcmp(quorv_open_error_text(), "") == 0); /* no open on this thread yet */
    const uint8_t three[3] = {0, 0, 0};
    /* Three bytes are one short of the minimum. The next case has 7, enough to pass that minimum
       and show the magic, so it fails on the header instead. */
    checkRefused(three, 3, QUORV_ERR_TOO_SHORT, "not a GYM song: shorter than 4 bytes");
    checkRefused("GYMX\0\0\0", 7, QUORV_ERR_TRUNCATED_HEADER, "not a GYM song: GYMX header is truncated");
    gym_bytes packed = {0};
    /* The nonzero last argument marks the payload as packed, so the 15 bytes of text after the
       header are taken for compressed data and fail to unpack. */
    gym_header(&packed, NULL, 0, 5000);
    gym_put(&packed, "not zlib at all", 15);
    checkRefused(packed.data, packed.size, QUORV_ERR_PACKED_CORRUPT, "packed payload is corrupt");
    static const char text[] = "# Notes on the song\n";
    /* The terminator is left out of the size because a zero byte in a GYM stream is a frame end.
       The byte named in the reason, 0x23, is the leading '#'. */
    checkRefused(text, sizeof text - 1, QUORV_ERR_NOT_A_SONG,
                 "not a GYM song: no frames (first byte 0x23 is not a command)");
    /* A GYMX file cut after its header and some writes: commands, and no frame end. */
    gym_bytes cut = {0};
    gym_header(&cut, NULL, 0, 0);
    gym_loud_fm(&cut);
    checkRefused(cut.data, cut.size, QUORV_ERR_NOT_A_SONG,
                 "not a GYM song: no frames (the stream ends before its first frame end)");
    checkRefused(NULL, 10, QUORV_ERR_ARGUMENT, "invalid argument");

    quorv_song* song = (quorv_song*)&failures;
    CHECK(quorv_open_file("/nonexistent/song.gym", &song) == QUORV_ERR_NOT_FOUND && song == NULL);
    CHECK(strcmp(quorv_open_error_text(), "cannot open: No such file or directory") == 0);
    CHECK(quorv_open_file("/", &song) == QUORV_ERR_IS_DIRECTORY && song == NULL);
    CHECK(strcmp(quorv_open_error_text(), "cannot open: Is a directory") == 0);
    /* This and the next call also set up the thread check below: they leave "invalid argument" as
       this thread's latest reason. */
    CHECK(quorv_open_file(NULL, &song) == QUORV_ERR_ARGUMENT);
    CHECK(quorv_open_file("x", NULL) == QUORV_ERR_ARGUMENT);

    /* The reason is the calling thread's own, and a success clears it. */
    pthread_t other;
    CHECK(pthread_create(&other, NULL, failOpenOnThread, NULL) == 0 && pthread_join(other, NULL) == 0);
    /* The other thread was joined first, so its "not found" failure has already happened. If the
       reason were shared between threads, that text would show up here. */
    CHECK(strcmp(quorv_open_error_text(), "invalid argument") == 0);
    gym_bytes ok = toneSong(0, 0);
    song = openBytes(&ok);
    CHECK(strcmp(quorv_open_error_text(), "") == 0);

    /* Null handles and out-pointers: a status or a plain value, never a crash. */
    size_t n = 7;
    int16_t pcm[8];
    /* n was preset to 7, so reading 0 proves that the refused call wrote the count. */
    CHECK(quorv_render(NULL, pcm, 4, &n) == QUORV_ERR_ARGUMENT && n == 0);
    CHECK(quorv_seek_ms(NULL, 0, QUORV_SEEK_EXACT, NULL) == QUORV_ERR_ARGUMENT);
    CHECK(quorv_set_loops(NULL, 1) == QUORV_ERR_ARGUMENT);
    CHECK(quorv_length_pairs(NULL) == 0 && quorv_get_tag(NULL, QUORV_TAG_TITLE) == NULL);
    quorv_close(NULL);

    CHECK(quorv_render(song, NULL, 4, &n) == QUORV_ERR_ARGUMENT);
    CHECK(quorv_seek_pairs(song, 0, 7, NULL) == QUORV_ERR_ARGUMENT);
    CHECK(quorv_set_fade(song, -2) == QUORV_ERR_ARGUMENT);
    /* The 25 voices occupy bits 0 to 24, so bit 25 is the first one that names no voice. */
    CHECK(quorv_set_voice_mute(song, 1u << 25) == QUORV_ERR_ARGUMENT);
    CHECK(quorv_set_chip_mute(song, 8) == QUORV_ERR_ARGUMENT);
    /* The count pointer may be null. A position of exactly 4 also shows that the refused render
       above did not advance the song. */
    CHECK(quorv_render(song, pcm, 4, NULL) == QUORV_OK && quorv_tell_pairs(song) == 4);
    quorv_close(song);

    CHECK(strcmp(quorv_version(), QUORV_VERSION_STRING) == 0);
    /* One byte each for minor and patch keeps versions in numeric order: 1.2.3 would be 0x010203. */
    CHECK(QUORV_VERSION_NUMBER ==
          (QUORV_VERSION_MAJOR << 16 | QUORV_VERSION_MINOR << 8 | QUORV_VERSION_PATCH));
    gym_free(&cut);
    gym_free(&packed);
    gym_free(&ok);
}

/* ---- Probing ---- */

static void testProbe(void) {
    gym_bytes stream = toneSong(0, 0);
    gym_bytes gymx = toneSong(1, 0);
    gym_bytes packed = {0};
    /* Packs the same stream, so the packed and unpacked rows differ in form and not in music. */
    CHECK(gym_packed(&packed, &stream, NULL, 0) == 0);
    gym_bytes writesOnly = {0}; /* a header and writes, no frame end within the probe's bytes */
    gym_header(&writesOnly, NULL, 0, 0);
    /* The buffer must reach at least QUORV_PROBE_BYTES, because one case passes that size for it. */
    for (int i = 0; i < 400; ++i) gym_psg(&writesOnly, 0x9F);
    gym_bytes zeros = {0};
    for (int i = 0; i < QUORV_PROBE_BYTES; ++i) gym_frames(&zeros, 1);
    static const char text[] = "# Notes on the song, not a song at all\n";
    /* The bytes contain zeros that could pass for frame ends, but they start with 0x89, which is
       not a command. */
    static const uint8_t png[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                    0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    /* The sizes matter as much as the data. The plain stream opens with three writes of two bytes,
       so a cut at 6 falls just before its first frame end. The writes-only file is accepted at the
       full probe size but is too short at 500 bytes, where more data could still decide. */
    const struct {
        const char* name;
        const void* data;
        size_t size;
        quorv_status status;
        quorv_form form;
    } cases[] = {
        {"plain", stream.data, stream.size, QUORV_OK, QUORV_FORM_PLAIN},
        {"GYMX", gymx.data, gymx.size, QUORV_OK, QUORV_FORM_GYMX},
        {"packed GYMX", packed.data, packed.size, QUORV_OK, QUORV_FORM_GYMX_PACKED},
        {"GYMX, no frame end in the probe's bytes", writesOnly.data, QUORV_PROBE_BYTES, QUORV_OK,
         QUORV_FORM_GYMX},
        {"text", text, sizeof text - 1, QUORV_ERR_NOT_A_SONG, QUORV_FORM_PLAIN},
        {"PNG", png, sizeof png, QUORV_ERR_NOT_A_SONG, QUORV_FORM_PLAIN},
        {"frame ends and no write", zeros.data, zeros.size, QUORV_ERR_NOT_A_SONG, QUORV_FORM_PLAIN},
        {"three bytes", stream.data, 3, QUORV_ERR_TOO_SHORT, QUORV_FORM_PLAIN},
        {"plain, before its first frame end", stream.data, 6, QUORV_ERR_TOO_SHORT, QUORV_FORM_PLAIN},
        {"GYMX, before its first frame end", writesOnly.data, 500, QUORV_ERR_TOO_SHORT, QUORV_FORM_PLAIN},
        {"GYMX magic, header cut", gymx.data, 200, QUORV_ERR_TRUNCATED_HEADER, QUORV_FORM_PLAIN},
        {"null data", NULL, 10, QUORV_ERR_ARGUMENT, QUORV_FORM_PLAIN},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        /* 99 is no form, so a probe that reports success without setting the form is caught. On
           failure the form is not compared, and the form given in those rows is filler. */
        quorv_form form = (quorv_form)99;
        const quorv_status status = quorv_probe(cases[i].data, cases[i].size, &form);
        const int formOk = status != QUORV_OK || form == cases[i].form;
        if (status != cases[i].status || !formOk) {
            fprintf(stderr, "probe %s: status %d form %d, expected %d form %d\n", cases[i].name, (int)status,
                    (int)form, (int)cases[i].status, (int)cases[i].form);
            ++failures;
        }
    }
    CHECK(quorv_probe(stream.data, stream.size, NULL) == QUORV_ERR_ARGUMENT);
    gym_free(&stream);
    gym_free(&gymx);
    gym_free(&packed);
    gym_free(&writesOnly);
    gym_free(&zeros);
}

/* ---- The mix ---- */

/* The default mix saturates: it is the clamped render, and differs from the module's wrap on a
 * song loud enough to overflow 16 bits. */
static void testClampDefault(void) {
    gym_bytes loud = {0};
    gym_loud_fm(&loud);
    /* Six loud notes, each 19 pitch steps above the last (0x280 to 0x280 + 95), add up to more
       than 16 bits can hold. */
    for (int ch = 0; ch < 6; ++ch) gym_fm_note(&loud, ch, 4, 0x280 + 19 * ch, 1);
    gym_frames(&loud, 20);
    /* One frame is 44100 / 60 = 735 pairs, so this is 14700 pairs. A pair takes 4 bytes, hence n *
       4 in the allocations and compares. */
    const size_t n = 20 * 735;
    int16_t* pcm[3];
    for (int mode = 0; mode < 3; ++mode) { /* default, clamp, wrap */
        pcm[mode] = malloc(n * 4);
        quorv_song* song = openBytes(&loud);
        /* Mode 0 leaves the setting untouched to show the default; mode 1 turns clamping on and
           mode 2 turns it off. */
        if (mode > 0) CHECK(quorv_set_clamp(song, mode == 1) == QUORV_OK);
        CHECK(renderAll(song, pcm[mode], n, 4096) == n);
        quorv_close(song);
    }
    CHECK(memcmp(pcm[0], pcm[1], n * 4) == 0);
    CHECK(memcmp(pcm[0], pcm[2], n * 4) != 0);
    /* Counts samples at either 16-bit limit, so the test also proves that the fixture really
       reaches saturation. */
    int saturated = 0;
    for (size_t i = 0; i < 2 * n; ++i) saturated += pcm[0][i] == 32767 || pcm[0][i] == -32768;
    CHECK(saturated > 0);
    for (int mode = 0; mode < 3; ++mode) free(pcm[mode]);
    gym_free(&loud);
}

/* ---- Chips ---- */

static void testChips(void) {
    const struct {
        uint32_t chip;
        const char* name;
        const char* model;
    } chips[] = {{QUORV_CHIP_FM, "fm", "YM2612"},
                 {QUORV_CHIP_PSG, "psg", "SN76489"},
                 {QUORV_CHIP_OPLL, "opll", "YM2413"}};
    for (size_t i = 0; i < 3; ++i) {
        CHECK(quorv_chip_name(chips[i].chip) != NULL &&
              strcmp(quorv_chip_name(chips[i].chip), chips[i].name) == 0);
        CHECK(quorv_chip_model(chips[i].chip) != NULL &&
              strcmp(quorv_chip_model(chips[i].chip), chips[i].model) == 0);
    }
    /* The name lookups take exactly one chip bit. No bit, two bits at once and bits that belong to
       no chip must give null. */
    const uint32_t others[] = {0, QUORV_CHIP_FM | QUORV_CHIP_PSG, 8, 0x80000000u};
    for (size_t i = 0; i < 4; ++i)
        CHECK(quorv_chip_name(others[i]) == NULL && quorv_chip_model(others[i]) == NULL);
    /* Each voice's chip has a name. */
    for (int v = 0; v < quorv_voice_count(); ++v) CHECK(quorv_chip_name(quorv_voice_chip(v)) != NULL);
}

/* ---- Facts and tags ---- */

static void testFactsAndTags(void) {
    /* The entries cover trailing spaces to be trimmed, a Latin-1 byte to be converted (0xE9
       becomes 0xC3 0xA9) and a tag that is not set. */
    const char* const tags[6] = {"Emerald Hill  ", "Sonic\xe9", NULL, "emu", "me", "a comment"};
    gym_bytes stream = toneSong(0, 0);
    gym_bytes gymx = {0};
    gym_header(&gymx, tags, 3, 0);
    gym_put(&gymx, stream.data, stream.size);

    /* The same stream packed. */
    gym_bytes packed = {0};
    CHECK(gym_packed(&packed, &stream, tags, 3) == 0);

    const struct {
        const gym_bytes* file;
        quorv_form form;
    } cases[] = {{&stream, QUORV_FORM_PLAIN}, {&gymx, QUORV_FORM_GYMX}, {&packed, QUORV_FORM_GYMX_PACKED}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        quorv_song* song = openBytes(cases[i].file);
        const int plain = cases[i].form == QUORV_FORM_PLAIN;
        CHECK(quorv_get_form(song) == cases[i].form);
        CHECK(quorv_frame_count(song) == 10);
        CHECK(quorv_loop_frame(song) == (plain ? 0u : 3u));
        /* The second half pins the default loop count: 1 for a song with a loop and 0 for one
           without. */
        CHECK(quorv_has_loop(song) == !plain && quorv_loops(song) == quorv_has_loop(song));
        CHECK(quorv_chips(song) == QUORV_CHIP_PSG);
        /* Voices 0-5 are FM and 6 is the DAC, so bit 7 is the first SN76489 tone, the one voice
           toneSong plays. */
        CHECK(quorv_voices_used(song) == (1u << 7));
        /* Null and empty mean different things: a plain stream has no tags and gives null, while a
           file with a header gives an empty string for a tag that is not set. */
        if (plain) {
            CHECK(quorv_get_tag(song, QUORV_TAG_TITLE) == NULL);
        } else {
            CHECK(strcmp(quorv_get_tag(song, QUORV_TAG_TITLE), "Emerald Hill") == 0);
            CHECK(strcmp(quorv_get_tag(song, QUORV_TAG_GAME), "Sonic\xc3\xa9") == 0); /* Latin-1 to UTF-8 */
            CHECK(strcmp(quorv_get_tag(song, QUORV_TAG_PUBLISHER), "") == 0);
            CHECK(strcmp(quorv_get_tag(song, QUORV_TAG_COMMENT), "a comment") == 0);
            CHECK(strcmp(quorv_get_tag(song, QUORV_TAG_SYSTEM), "") == 0); /* VGM songs' tags only */
            CHECK(strcmp(quorv_get_tag(song, QUORV_TAG_DATE), "") == 0);
            CHECK(quorv_get_tag(song, QUORV_TAG_DATE + 1) == NULL);
        }
        quorv_close(song);
    }
    gym_free(&stream);
    gym_free(&gymx);
    gym_free(&packed);
}

/* ---- Exact lengths ---- */

static void testExactLengths(void) {
    /* The song has 10 frames, so a loop frame of 2 or 9 lies inside it and repeats, while 10 and
       20 lie at or past its end and count as no loop. The last column is the expected answer. */
    const struct {
        int gymx;
        uint32_t loopFrame;
        int repeats;
    } songs[] = {{0, 0, 0}, {1, 2, 1}, {1, 9, 1}, {1, 10, 0}, {1, 20, 0}};
    const uint32_t loops[] = {0, 1, 2, 3};
    const int32_t fades[] = {QUORV_FADE_MODULE, 0, 1000, 10000};
    /* 40 seconds must exceed the longest song that ends, or the render would be cut and its length
       misjudged. With a 10-second fade that is 26 frames plus 441000 pairs, about 460000 of the
       1764000 allowed. */
    const size_t limit = 44100 * 40;
    int16_t* pcm = malloc(limit * 4);
    for (size_t s = 0; s < sizeof songs / sizeof songs[0]; ++s) {
        gym_bytes file = toneSong(songs[s].gymx, songs[s].loopFrame);
        for (size_t l = 0; l < 4; ++l) {
            for (size_t f = 0; f < 4; ++f) {
                quorv_song* song = openBytes(&file);
                CHECK(quorv_set_loops(song, loops[l]) == QUORV_OK);
                CHECK(quorv_set_fade(song, fades[f]) == QUORV_OK);
                const uint64_t length = quorv_length_pairs(song);
                /* 3001 is not a multiple of the 735-pair frame, so blocks end in the middle of
                   frames and the length must still come out exact. */
                const size_t got = renderAll(song, pcm, limit, 3001);
                CHECK(quorv_has_loop(song) == songs[s].repeats);
                /* Zero loops means the song repeats without end: the length is the endless marker
                   and the render fills the whole buffer. */
                if (songs[s].repeats && loops[l] == 0) {
                    CHECK(length == QUORV_ENDLESS && quorv_length_ms(song) == QUORV_ENDLESS);
                    CHECK(got == limit);
                } else {
                    if (length != got) {
                        fprintf(stderr, "song %zu loops %u fade %d: length %llu, rendered %zu\n", s,
                                (unsigned)loops[l], (int)fades[f], (unsigned long long)length, got);
                    }
                    CHECK(length == got);
                    /* Milliseconds are rounded down: 7350 pairs give 166, not 167. */
                    CHECK(quorv_length_ms(song) == length * 1000 / 44100);
                    CHECK(quorv_tell_pairs(song) == got);
                    /* Without a loop, neither the loop count nor the fade setting may change the
                       length. */
                    if (!songs[s].repeats) CHECK(length == 7350);
                    if (songs[s].repeats && fades[f] == 0) {
                        /* The loop count includes the first pass. With loop frame 2 the section is
                           8 frames, so 3 loops give 10 + 2 * 8 = 26 frames, or 19110 pairs. */
                        const uint64_t section = 10 - songs[s].loopFrame;
                        CHECK(length == (10 + (loops[l] - 1) * section) * 735);
                    }
                }
                quorv_close(song);
            }
        }
        free(file.data);
    }
    free(pcm);
}

/* A fade delay plays the loop on for its length before the fade, module fade or custom. */
static void testFadeDelay(void) {
    gym_bytes file = toneSong(1, 2);
    const int32_t fades[] = {QUORV_FADE_MODULE, 0, 1000};
    int16_t* plain = malloc(44100 * 16 * 4);
    int16_t* delayed = malloc(44100 * 16 * 4);
    for (size_t f = 0; f < 3; ++f) {
        quorv_song* song = openBytes(&file);
        quorv_set_fade(song, fades[f]);
        const uint64_t without = quorv_length_pairs(song);
        quorv_set_fade_delay(song, 500);
        const uint64_t with = quorv_length_pairs(song);
        /* 500 ms at 44100 Hz is 22050 pairs, added in full whatever the fade. */
        CHECK(with == without + 22050);
        CHECK(renderAll(song, delayed, 44100 * 16, 4096) == with);
        quorv_close(song);
        /* Before the fade it is the endless song's PCM. */
        song = openBytes(&file);
        /* Zero loops gives an endless render without a fade, to compare with the delayed one. */
        quorv_set_loops(song, 0);
        CHECK(renderAll(song, plain, (size_t)with, 4096) == with);
        const size_t fadeStart = (10 + 8) * 735 + 22050;
        CHECK(memcmp(plain, delayed, fadeStart * 4) == 0);
        CHECK(with == fadeStart || delayed[2 * (with - 1)] == 0);
        quorv_close(song);
    }
    free(plain);
    free(delayed);
    free(file.data);
}

/* A custom fade falls steadily to silence; the module's fade is its own curve. */
static void testCustomFade(void) {
    gym_bytes file = toneSong(1, 2);
    quorv_song* song = openBytes(&file);
    quorv_set_loops(song, 1);
    quorv_set_fade(song, 2000);
    const size_t length = (size_t)quorv_length_pairs(song);
    /* One pass of 10 frames, then the 2-second fade of 88200 pairs. */
    CHECK(length == 7350 + 88200);
    int16_t* pcm = malloc(length * 4);
    CHECK(renderAll(song, pcm, length, 4096) == length);
    double previous = 1e30;
    /* Twenty blocks of 100 ms cover the fade exactly. Each spans dozens of cycles of the tone, so
       its energy follows the fade and not the phase of the wave. One side of each pair is enough. */
    for (size_t start = 7350; start + 4410 <= length; start += 4410) {
        double energy = 0;
        for (size_t i = start; i < start + 4410; ++i) energy += (double)pcm[2 * i] * pcm[2 * i];
        if (energy > previous) fprintf(stderr, "fade block at %zu: %g after %g\n", start, energy, previous);
        CHECK(energy <= previous);
        previous = energy;
    }
    int peak = 0;
    /* The last 10 ms may still hold a value of 1 after rounding, but nothing louder. */
    for (size_t i = length - 441; i < length; ++i) peak = abs(pcm[2 * i]) > peak ? abs(pcm[2 * i]) : peak;
    CHECK(peak <= 1);
    quorv_close(song);
    free(pcm);
    free(file.data);
}

/* ---- Reproducibility ---- */

static void testReproducible(void) {
    /* The two variants differ in pitch, drum rhythm and prescaler, so state leaking from one song
       to the other would change the samples. */
    gym_bytes a = allVoices(0), b = allVoices(1);
    const size_t n = 44100;
    int16_t* solo = malloc(n * 4);
    int16_t* mixed = malloc(n * 4);
    int16_t* other = malloc(n * 4);
    quorv_song* song = openBytes(&a);
    CHECK(renderAll(song, solo, n, 4096) == n);
    quorv_close(song);

    /* Interleaved with another rhythm-mode song, rendered, sought and closed between its blocks. */
    song = openBytes(&a);
    quorv_song* noise = openBytes(&b);
    size_t done = 0, step = 1;
    while (done < n) {
        size_t got = 0;
        const size_t ask = n - done < step ? n - done : step;
        quorv_render(noise, other, 1500, NULL);
        /* The other song jumps around between blocks, with seek mode 0 or 1 depending on whether
           done is even. What it renders goes to a scratch buffer and is not compared here. */
        quorv_seek_pairs(noise, (done * 7) % 30000, (int)(done % 2), NULL);
        quorv_render(song, mixed + 2 * done, ask, &got);
        done += got;
        /* Block sizes run 1, 4, 13, 40 and on to 3280. The next would be 9841, so the size drops
           to 17 and the other song is closed and reopened, which also tests teardown beside a song
           in mid-play. */
        step = step * 3 + 1;
        if (step > 9000) {
            step = 17;
            quorv_close(noise);
            noise = openBytes(&b);
        }
    }
    CHECK(memcmp(solo, mixed, n * 4) == 0);

    /* Exact seeks, forward and back, land on the samples of playing from the start. */
    const uint64_t targets[] = {30000, 12345, 12346, 0, 44099};
    for (size_t t = 0; t < 5; ++t) {
        /* 1 is not among the targets, so a seek that leaves the result unwritten is noticed. */
        uint64_t reached = 1;
        CHECK(quorv_seek_pairs(song, targets[t], QUORV_SEEK_EXACT, &reached) == QUORV_OK);
        CHECK(reached == targets[t]);
        size_t got = 0;
        quorv_render(song, mixed, 1, &got);
        /* Rendering one pair moves the position on by one, so the seek to 12346 after 12345 is a
           seek to where the song already stands. 44099 is the last pair there is. */
        CHECK(got == 1 && memcmp(mixed, solo + 2 * targets[t], 4) == 0);
    }
    uint64_t ms = 1;
    CHECK(quorv_seek_ms(song, 0, QUORV_SEEK_FAST, &ms) == QUORV_OK && ms == 0);
    CHECK(renderAll(song, mixed, n, 999) == n && memcmp(solo, mixed, n * 4) == 0);

    /* A fast seek gives what a fresh open and the same seek give. */
    quorv_render(song, NULL, 0, NULL);
    quorv_seek_ms(song, 700, QUORV_SEEK_FAST, &ms);
    CHECK(ms == 700);
    CHECK(renderAll(song, mixed, 10000, 4096) == 10000);
    quorv_song* fresh = openBytes(&a);
    quorv_seek_ms(fresh, 700, QUORV_SEEK_FAST, NULL);
    /* The two renders use blocks of 4096 and 333, so this also shows that block size does not
       affect the samples. */
    CHECK(renderAll(fresh, other, 10000, 333) == 10000 && memcmp(mixed, other, 10000 * 4) == 0);
    /* 10000 pairs are 226 whole milliseconds, so the expected position is 926. */
    CHECK(quorv_tell_ms(fresh) == 700 + 10000 * 1000 / 44100);
    quorv_close(fresh);

    /* Past the end: at the end. */
    uint64_t end = 0;
    quorv_seek_pairs(song, 1u << 30, QUORV_SEEK_EXACT, &end);
    CHECK(end == n);
    quorv_close(song);
    quorv_close(noise);
    free(solo);
    free(mixed);
    free(other);
    free(a.data);
    free(b.data);
}

/* ---- Voices ---- */

static int silent(const int16_t* pcm, size_t pairs) {
    /* Checks both values of each pair and stops at the first that is not zero. */
    for (size_t i = 0; i < 2 * pairs; ++i)
        if (pcm[i] != 0) return 0;
    return 1;
}

static void testVoices(void) {
    const int count = quorv_voice_count();
    CHECK(count == 25);
    CHECK(strcmp(quorv_voice_name(6), "dac") == 0 && strcmp(quorv_voice_name(24), "hh") == 0);
    CHECK(quorv_voice_name(25) == NULL && quorv_voice_name(-1) == NULL);
    /* Lookup by name ignores case and gives -1 for an unknown or null name. */
    CHECK(quorv_voice_index("NoIsE") == 10 && quorv_voice_index("fm7") == -1 && quorv_voice_index(NULL) == -1);
    CHECK(quorv_voice_chip(0) == QUORV_CHIP_FM && quorv_voice_chip(10) == QUORV_CHIP_PSG &&
          quorv_voice_chip(20) == QUORV_CHIP_OPLL);

    gym_bytes file = allVoices(0);
    const size_t n = 44100;
    int16_t* whole = malloc(n * 4);
    int16_t* muted = malloc(n * 4);
    quorv_song* song = openBytes(&file);
    /* All 25 bits must be set: the muting loop below can only show a difference for a voice that
       the fixture really plays. */
    CHECK(quorv_voices_used(song) == (1u << 25) - 1);
    CHECK(renderAll(song, whole, n, 4096) == n);
    quorv_close(song);

    /* Each voice muted alone leaves its own trace; all muted is silence. */
    for (int v = 0; v <= count; ++v) {
        song = openBytes(&file);
        quorv_set_voice_mute(song, v == count ? (1u << count) - 1 : 1u << v);
        CHECK(renderAll(song, muted, n, 4096) == n);
        if (v == count) {
            CHECK(silent(muted, n));
        } else if (memcmp(whole, muted, n * 4) == 0) {
            fprintf(stderr, "muting %s changed nothing\n", quorv_voice_name(v));
            ++failures;
        }
        quorv_close(song);
    }

    /* Muted voices keep running: unmuted after half a second, the rest is the whole render's. */
    song = openBytes(&file);
    quorv_set_voice_mute(song, (1u << count) - 1);
    CHECK(renderAll(song, muted, 15 * 735, 735) == 15 * 735 && silent(muted, 15 * 735));
    quorv_set_voice_mute(song, 0);
    /* Continues at pair 11025, right after the 15 muted frames, so positions in this buffer match
       those in the whole render. */
    CHECK(renderAll(song, muted + 2 * 15 * 735, n - 15 * 735, 4096) == n - 15 * 735);
    /* The compare starts at frame 16, leaving out the first frame after unmuting, and covers the
       remaining 32340 pairs. */
    CHECK(memcmp(muted + 2 * 16 * 735, whole + 2 * 16 * 735, (n - 16 * 735) * 4) == 0);

    /* Whole chips, at once; the float render is the 16-bit render over 32768. */
    quorv_seek_pairs(song, 0, QUORV_SEEK_EXACT, NULL);
    quorv_set_chip_mute(song, QUORV_CHIP_FM | QUORV_CHIP_PSG | QUORV_CHIP_OPLL);
    CHECK(renderAll(song, muted, 100, 100) == 100 && silent(muted, 100));
    quorv_set_chip_mute(song, 0);
    /* A pair of floats takes 8 bytes. */
    float* floats = malloc(1000 * 8);
    size_t got = 0;
    CHECK(quorv_render_float(song, floats, 1000, &got) == QUORV_OK && got == 1000);
    /* The 100 muted pairs above still moved the song on, so the float render starts at pair 100,
       which is value 200 of the whole render. Dividing a 16-bit value by 32768 is exact in a
       float, so plain equality is right. */
    for (size_t i = 0; i < 2000; ++i) CHECK(floats[i] == (float)whole[200 + i] / 32768.0f);
    free(floats);
    quorv_close(song);
    free(whole);
    free(muted);
    free(file.data);
}

/* With the module's wrapping mix and nothing muted the C API plays the demo as the player's
 * pinned hash has it; the demo never overflows 16 bits, so the default saturating mix gives the
 * same (the README's example, which keeps the default, is checked against this hash too). */
static void testDemoHash(void) {
    for (int wrap = 1; wrap >= 0; --wrap) {
        quorv_song* song = NULL;
        if (quorv_open_file(QUORV_DEMO_GYM, &song) != QUORV_OK) {
            fprintf(stderr, "demo song missing: %s\n", QUORV_DEMO_GYM);
            ++failures;
            /* Without the file the second pass would fail the same way, so the test ends after one
               report. */
            return;
        }
        if (wrap) CHECK(quorv_set_clamp(song, 0) == QUORV_OK);
        const size_t length = (size_t)quorv_length_pairs(song);
        int16_t* pcm = malloc(length * 4 + 4);
        /* Asks for one pair more than the stated length, and the 4 extra bytes in the buffer hold
           it. A song that runs past its length would return length + 1 and fail. */
        CHECK(renderAll(song, pcm, length + 1, 8192) == length);
        CHECK(fnv(pcm, 2 * length) == QUORV_DEMO_HASH);
        free(pcm);
        quorv_close(song);
    }
}

/* ---- Threads ---- */

typedef struct {
    /* The file and its reference render are shared by several threads and are only read. They must
       stay alive until the threads have been joined. */
    const gym_bytes* file;
    const int16_t* solo;
    size_t pairs;
    int seed;
    /* Written by the worker and read by testThreads after the join, so it needs no lock. */
    int ok;
} Job;

static void* drive(void* arg) {
    Job* job = arg;
    int16_t* pcm = malloc(job->pairs * 4);
    job->ok = 1;
    for (int round = 0; round < 3; ++round) {
        quorv_song* song = NULL;
        if (quorv_open_memory(job->file->data, job->file->size, &song) != QUORV_OK) {
            job->ok = 0;
            break;
        }
        /* The seed and round spread the starting points: seed 7 in round 2 gives 12439 + 10006 =
           22445. The remainder keeps the start inside the song. */
        const uint64_t start = (uint64_t)(job->seed * 1777 + round * 5003) % job->pairs;
        quorv_seek_pairs(song, start, QUORV_SEEK_EXACT, NULL);
        /* Each seed has its own block size, from 500 to 1179 pairs, so the threads do not run in
           step. */
        const size_t got = renderAll(song, pcm, job->pairs - start, 500 + 97 * job->seed);
        /* Once a round fails, the result stays 0. The samples are compared only if the count is
           right, which keeps the compare within what was rendered. */
        job->ok &= got == job->pairs - start && memcmp(pcm, job->solo + 2 * start, got * 4) == 0;
        quorv_close(song);
    }
    free(pcm);
    return NULL;
}

static void testThreads(void) {
    gym_bytes files[2] = {allVoices(0), allVoices(1)};
    const size_t n = 44100;
    int16_t* solo[2];
    /* The references are rendered one after the other before any thread starts, so they show each
       song played alone. */
    for (int f = 0; f < 2; ++f) {
        solo[f] = malloc(n * 4);
        quorv_song* song = openBytes(&files[f]);
        CHECK(renderAll(song, solo[f], n, 4096) == n);
        quorv_close(song);
    }
    pthread_t threads[8];
    Job jobs[8];
    for (int t = 0; t < 8; ++t) {
        /* Even threads play the first song and odd ones the second, so both prescaler settings are
           in use side by side. ok starts at 0, so a worker that does not get to run counts as a
           failure. */
        jobs[t] = (Job){&files[t % 2], solo[t % 2], n, t, 0};
        CHECK(pthread_create(&threads[t], NULL, drive, &jobs[t]) == 0);
    }
    for (int t = 0; t < 8; ++t) {
        pthread_join(threads[t], NULL);
        CHECK(jobs[t].ok);
    }
    for (int f = 0; f < 2; ++f) {
        free(solo[f]);
        free(files[f].data);
    }
}

/* rawhash FILE: the file holds the demo's whole PCM. */
static int checkRawFile(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return 1;
    gym_bytes b = {0};
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) gym_put(&b, chunk, n);
    fclose(f);
    /* The 2 extra bytes keep the allocation from being zero-sized when the file is empty. */
    int16_t* pcm = malloc(b.size + 2);
    memcpy(pcm, b.data, b.size);
    /* The size must be a whole number of 4-byte pairs; half the byte count is the number of 16-bit
       values to hash. The bytes are read as samples in the host's own order. */
    const int ok = b.size % 4 == 0 && fnv(pcm, b.size / 2) == QUORV_DEMO_HASH;
    free(pcm);
    free(b.data);
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    /* This mode replaces the tests and gives its verdict through the exit status alone: 0 for a
       match, 1 for a mismatch or a file that cannot be opened. */
    if (argc > 2 && strcmp(argv[1], "rawhash") == 0) {
        return checkRawFile(argv[2]);
    }
    /* One argument picks a single test by its name in the table; with no argument they all run in
       table order. */
    const char* only = argc > 1 ? argv[1] : NULL;
    const struct {
        const char* name;
        void (*run)(void);
    } tests[] = {
        {"statuses", testStatuses}, {"probe", testProbe},         {"clamp", testClampDefault},
        {"chips", testChips},       {"facts", testFactsAndTags},  {"lengths", testExactLengths},
        {"fade", testCustomFade},   {"fadedelay", testFadeDelay}, {"reproducible", testReproducible},
        {"voices", testVoices},     {"demo", testDemoHash},       {"threads", testThreads},
    };
    for (size_t i = 0; i < sizeof tests / sizeof tests[0]; ++i) {
        if (only == NULL || strcmp(only, tests[i].name) == 0) {
            const int before = failures;
            tests[i].run();
            printf("%s: %s\n", tests[i].name, failures == before ? "ok" : "FAILED");
        }
    }
    return failures == 0 ? 0 : 1;
}
