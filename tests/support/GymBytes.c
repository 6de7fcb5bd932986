/*
 * Appends GYM commands, a GYMX header or a zlib-packed stream to a caller's byte buffer. Every
 * writer ends in gym_put, which grows the buffer; single commands get there through command, which
 * cuts each to its length in the table. The FM helpers stack: a note becomes register writes, and
 * a channel number becomes a port and a register offset. Output lands in call order, so a header
 * has to be written before the stream it describes.
 */
#include "GymBytes.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

/* Bytes of each command, its own byte included: end of frame, YM2612 port 0 and 1, SN76489 data
 * and stereo, YM2413 address and data. */
static const size_t commandLength[7] = {1, 3, 3, 2, 2, 2, 2};

void gym_put(gym_bytes* b, const void* data, size_t size) {
    if (b->size + size > b->capacity) {
        /* Twice the needed size plus 256 keeps reallocations rare: 3 bytes put into an empty
           buffer allocate 262. A zeroed struct works because realloc of NULL allocates. */
        b->capacity = (b->size + size) * 2 + 256;
        b->data = realloc(b->data, b->capacity);
        if (b->data == NULL) abort();
    }
    memcpy(b->data + b->size, data, size);
    b->size += size;
}

void gym_free(gym_bytes* b) {
    free(b->data);
    b->data = NULL;
    b->size = b->capacity = 0;
}

static void command(gym_bytes* b, uint8_t code, uint8_t first, uint8_t second) {
    const uint8_t bytes[3] = {code, first, second};
    gym_put(b, bytes, commandLength[code]);
}

void gym_frames(gym_bytes* b, int count) {
    for (int i = 0; i < count; ++i) command(b, 0x00, 0, 0);
}

void gym_fm(gym_bytes* b, int port, uint8_t reg, uint8_t value) {
    command(b, port == 0 ? 0x01 : 0x02, reg, value);
}

void gym_fm_channel(gym_bytes* b, int channel, uint8_t reg, uint8_t value) {
    gym_fm(b, channel / 3, (uint8_t)(reg + channel % 3), value);
}

void gym_fm_note(gym_bytes* b, int channel, int block, int fnum, int on) {
    /* The high byte goes first, because the chip holds it until the low byte's write. Block 4 with
       fnum 0x269 gives 0x22, then 0x69. */
    gym_fm_channel(b, channel, 0xA4, (uint8_t)(block << 3 | fnum >> 8));
    gym_fm_channel(b, channel, 0xA0, (uint8_t)(fnum & 0xFF));
    /* The key register's channel code skips 3, so channels 3 to 5 are sent as 4 to 6: channel 3 on
       is 0xF4. */
    gym_fm(b, 0, 0x28, (uint8_t)((on ? 0xF0 : 0x00) | (channel < 3 ? channel : channel + 1)));
}

void gym_psg(gym_bytes* b, uint8_t value) { command(b, 0x03, value, 0); }

void gym_psg_stereo(gym_bytes* b, uint8_t mask) { command(b, 0x04, mask, 0); }

void gym_opll(gym_bytes* b, uint8_t reg, uint8_t value) {
    command(b, 0x05, reg, 0);
    command(b, 0x06, value, 0);
}

void gym_loud_fm(gym_bytes* b) {
    for (int ch = 0; ch < 6; ++ch) {
        for (int op = 0; op < 4; ++op) {
            gym_fm_channel(b, ch, (uint8_t)(0x30 + op * 4),
                           (uint8_t)(0x01 + op));                  /* detune 0, multiple 1..4 */
            gym_fm_channel(b, ch, (uint8_t)(0x40 + op * 4), 0x00); /* total level: loudest */
            gym_fm_channel(b, ch, (uint8_t)(0x50 + op * 4), 0x1F); /* attack rate: fastest */
            gym_fm_channel(b, ch, (uint8_t)(0x60 + op * 4), 0x04); /* first decay */
            gym_fm_channel(b, ch, (uint8_t)(0x70 + op * 4), 0x02); /* second decay */
            gym_fm_channel(b, ch, (uint8_t)(0x80 + op * 4), 0x27); /* sustain level, release */
        }
        gym_fm_channel(b, ch, 0xB0, (uint8_t)(0x07 | (ch << 3 & 0x38))); /* algorithm 7, some feedback */
        gym_fm_channel(b, ch, 0xB4, 0xC0);                               /* both speakers */
    }
}

void gym_header(gym_bytes* b, const char* const tags[6], uint32_t loop_frame, uint32_t unpacked_size) {
    static const size_t offsets[6] = {4, 36, 68, 100, 132, 164};
    static const size_t sizes[6] = {32, 32, 32, 32, 32, 256};
    uint8_t h[428];
    memset(h, 0, sizeof h);
    memcpy(h, "GYMX", 4);
    for (int i = 0; tags != NULL && i < 6; ++i) {
        if (tags[i] == NULL) continue;
        const size_t n = strlen(tags[i]);
        /* A longer text is cut at the field size and has no terminator; a shorter one keeps the
           zeros from memset behind it. */
        memcpy(h + offsets[i], tags[i], n < sizes[i] ? n : sizes[i]);
    }
    for (int i = 0; i < 4; ++i) {
        h[420 + i] = (uint8_t)(loop_frame >> (8 * i));
        h[424 + i] = (uint8_t)(unpacked_size >> (8 * i));
    }
    gym_put(b, h, sizeof h);
}

int gym_packed(gym_bytes* b, const gym_bytes* stream, const char* const tags[6], uint32_t loop_frame) {
    uLongf packedSize = compressBound((uLong)stream->size);
    uint8_t* packed = malloc(packedSize);
    /* Packing into a separate buffer first leaves b untouched on failure, a failed malloc
       included. */
    if (packed == NULL || compress2(packed, &packedSize, stream->data, (uLong)stream->size, 9) != Z_OK) {
        free(packed);
        return -1;
    }
    gym_header(b, tags, loop_frame, (uint32_t)stream->size);
    gym_put(b, packed, packedSize);
    free(packed);
    return 0;
}
