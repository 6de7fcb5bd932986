/* GYM songs written byte by byte, for the tests written in C (tests/capi, plugins/tests), which
 * cannot use the C++ GymWriter: commands by name, each with its own length, frame ends, and the
 * 428-byte GYMX header, plain or in front of a zlib-packed stream.
 */
#ifndef QUORV_TESTS_GYM_BYTES_H
#define QUORV_TESTS_GYM_BYTES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A growing byte buffer; zero-initialise it, release it with gym_free. */
typedef struct gym_bytes {
    uint8_t* data;
    size_t size;
    size_t capacity;
} gym_bytes;

void gym_put(gym_bytes* b, const void* data, size_t size);
void gym_free(gym_bytes* b);

/* Frame ends (1/60 s each). */
void gym_frames(gym_bytes* b, int count);
/* A YM2612 write through port 0 (channels 1-3 and the global registers) or 1 (channels 4-6). */
void gym_fm(gym_bytes* b, int port, uint8_t reg, uint8_t value);
/* A write to channel 0..5's register: reg is the channel 1/4 address, the port and the channel's
 * offset are added. */
void gym_fm_channel(gym_bytes* b, int channel, uint8_t reg, uint8_t value);
/* Channel 0..5's frequency (block 0-7, F-number 0-2047), then its four operators keyed on or off. */
void gym_fm_note(gym_bytes* b, int channel, int block, int fnum, int on);
/* A byte to the SN76489. */
void gym_psg(gym_bytes* b, uint8_t value);
/* The SN76489's stereo routing (bits 0-3 left, 4-7 right). */
void gym_psg_stereo(gym_bytes* b, uint8_t mask);
/* A YM2413 register write: its address, then its data. */
void gym_opll(gym_bytes* b, uint8_t reg, uint8_t value);

/* Six FM channels set up with every operator a carrier at full level: keyed together, they
 * overflow 16 bits, so that a mix saturates or wraps. */
void gym_loud_fm(gym_bytes* b);

/* A GYMX header: six tags (title, game, publisher, emulator, dumper, comment; a null array or a
 * null entry is an empty field), the loop frame and the unpacked size (0: the stream follows as
 * it stands). */
void gym_header(gym_bytes* b, const char* const tags[6], uint32_t loop_frame, uint32_t unpacked_size);
/* A packed GYMX file of stream: the header stating its size, then the stream packed with zlib.
 * Returns 0, or -1 when zlib fails. */
int gym_packed(gym_bytes* b, const gym_bytes* stream, const char* const tags[6], uint32_t loop_frame);

#ifdef __cplusplus
}
#endif

#endif
