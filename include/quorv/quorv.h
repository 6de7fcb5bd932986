/* quorv: a player for GYM and VGM music logs (YM2612, SN76489 and YM2413 register streams, in 1/60 s
 * frames or timed to the sample; VGM songs also compressed as VGZ), rendered as 44,100 Hz stereo
 * PCM in integer fixed point, the same on every platform.
 *
 * Positions and lengths are counted in pairs (one left and one right sample, QUORV_RATE per
 * second) or in milliseconds. Every function returns a status or a plain value; nothing prints,
 * throws or aborts, and null handles or null out-pointers give QUORV_ERR_ARGUMENT.
 *
 * The host module is quorv's sound-format module for a 32-bit Windows media player (quorv.dll,
 * reached through kmp_GetTestModule; libquorv exports the same entry point), built from the same
 * player, whose behaviour is the reference this library keeps. Where this header speaks of the
 * module's mix, fade or length, it means that module's output: with quorv_set_clamp(song, 0) and
 * nothing muted, quorv_render gives the module's PCM byte for byte, up to where the loop count
 * and fade end the song.
 *
 * Promises:
 * - Compatibility: within a major version (QUORV_VERSION_MAJOR) the status values and their
 *   meaning, every enumeration value and macro, and what each function does stay as they are; a
 *   newer library of the same major version runs every program built against an older header.
 *   The header only grows: new statuses, values, macros and functions are appended. A program
 *   must take any status it does not know as a failure (quorv_status_text names it).
 * - What a song is: the library decides it, once, for every program: a VGM file ("Vgm ") or a
 *   VGZ file (gzip) by its content, whatever its name, that names a chip quorv plays; else a GYMX
 *   file (428-byte header, then the stream, plain or packed with zlib) or a plain stream of
 *   commands, with a frame end before the stream's end (QUORV_ERR_NOT_A_SONG otherwise;
 *   quorv_probe tells it from a file's first bytes).
 * - Exact lengths: quorv_length_pairs is exactly what quorv_render delivers from the start for the
 *   loop count and fade set.
 * - The mix saturates by default, so loud songs do not click; quorv_set_clamp(song, 0) gives the
 *   host module's mix, which wraps modulo 2^16.
 * - Reproducible songs: a song renders the same PCM on every platform and build, in any block
 *   sizes, whatever else the process opens, renders, seeks or closes, in any order; each song has
 *   its own rhythm-noise generator.
 * - Threads: every call takes one process-wide lock, so any thread may call any function, and
 *   several threads may drive several songs at once. One song is driven by one thread at a time
 *   or by threads that order their calls.
 */
#ifndef QUORV_QUORV_H
#define QUORV_QUORV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define QUORV_API
#elif defined(__GNUC__)
#define QUORV_API __attribute__((visibility("default")))
#else
#define QUORV_API
#endif

/* The version this header belongs to; QUORV_VERSION_NUMBER is 0xMMmmpp (major, minor, patch), so
 * that versions compare as numbers: 0x000300 is 0.3.0. */
#define QUORV_VERSION_MAJOR 0
#define QUORV_VERSION_MINOR 3
#define QUORV_VERSION_PATCH 0
#define QUORV_VERSION_STRING "0.3.0"
#define QUORV_VERSION_NUMBER 0x000300

/* The library's version, "MAJOR.MINOR.PATCH"; may differ from the header's macros when a program
 * runs against a newer library of the same major version. */
QUORV_API const char* quorv_version(void);

typedef enum quorv_status {
    QUORV_OK = 0,
    QUORV_ERR_ARGUMENT = 1,         /* a null handle or pointer, or a value out of range */
    QUORV_ERR_NOT_FOUND = 2,        /* the file does not exist */
    QUORV_ERR_PERMISSION = 3,       /* the file may not be read */
    QUORV_ERR_IS_DIRECTORY = 4,     /* the path names a directory */
    QUORV_ERR_READ = 5,             /* the file could not be read (any other reason) */
    QUORV_ERR_FILE_TOO_LARGE = 6,   /* the file is 4 GiB or larger */
    QUORV_ERR_TOO_SHORT = 7,        /* fewer than 4 bytes (from quorv_probe: fewer than it needs) */
    QUORV_ERR_TRUNCATED_HEADER = 8, /* begins with "GYMX" but is shorter than its 428-byte header */
    QUORV_ERR_PACKED_CORRUPT = 9,   /* the packed payload does not unpack within its stated size */
    QUORV_ERR_OUT_OF_MEMORY = 10,
    QUORV_ERR_NOT_A_SONG = 11,    /* no song quorv plays: a plain stream whose first byte is not a
                                   * command, or a stream (plain, GYMX or packed GYMX) with no frame
                                   * end before its end; a VGM song none of whose chips is a YM2612,
                                   * SN76489 or YM2413 (quorv_open_error_text names its chips: "uses
                                   * only chips quorv does not play: AY8910"); a VGZ file that holds
                                   * no VGM song */
    QUORV_ERR_VGM_TRUNCATED = 12, /* begins with "Vgm " but its header is cut short, or its
                                   * commands would start past the file's end */
    QUORV_ERR_VGZ_CORRUPT = 13,   /* a gzip file (VGZ) whose data is damaged or cut short */
    QUORV_ERR_VGZ_TOO_LARGE = 14  /* a gzip file (VGZ) that unpacks to more than 64 MiB */
} quorv_status;

/* One line saying what a status (a quorv_status value) means, e.g. "not a GYM song: GYMX header
 * is truncated"; static text, never null. Enumerations are passed as int, so any value is safe to
 * pass; a value this library does not know gives "unknown status". */
QUORV_API const char* quorv_status_text(int status);

typedef struct quorv_song quorv_song;

/* Opens a song file. On success *song is a new handle; on failure *song is null, the status says
 * why and quorv_open_error_text says it in one precise line. */
QUORV_API quorv_status quorv_open_file(const char* path, quorv_song** song);
/* Opens a song from size bytes at data; the bytes are copied, not kept. */
QUORV_API quorv_status quorv_open_memory(const void* data, size_t size, quorv_song** song);
/* Closes a song and releases everything it holds; a null song is ignored. */
QUORV_API void quorv_close(quorv_song* song);

/* ---- Facts, known at open without rendering ---- */

typedef enum quorv_form {
    QUORV_FORM_PLAIN = 0,       /* a bare command stream */
    QUORV_FORM_GYMX = 1,        /* a 428-byte GYMX header, then the stream */
    QUORV_FORM_GYMX_PACKED = 2, /* a GYMX header, then the stream packed with zlib */
    QUORV_FORM_VGM = 3,         /* a VGM song: a header, then commands timed to the sample */
    QUORV_FORM_VGZ = 4          /* a VGM song compressed with gzip */
} quorv_form;

/* Chips, as bits of a mask. */
#define QUORV_CHIP_FM 1u   /* YM2612 */
#define QUORV_CHIP_PSG 2u  /* SN76489 */
#define QUORV_CHIP_OPLL 4u /* YM2413 */

/* The form of the file; QUORV_FORM_PLAIN for a null song. */
QUORV_API quorv_form quorv_get_form(const quorv_song* song);
/* Frame ends (1/60 s each) in the stream before its end. */
QUORV_API uint32_t quorv_frame_count(const quorv_song* song);
/* The header's loop frame (0: none); the loop point lies after that many frame ends. */
QUORV_API uint32_t quorv_loop_frame(const quorv_song* song);
/* Deprecated: quorv_has_loop under its first name, kept for the programs that call it. */
QUORV_API int quorv_loops(const quorv_song* song);
/* QUORV_CHIP_* bits of the chips the stream has commands for. */
QUORV_API uint32_t quorv_chips(const quorv_song* song);
/* Bits (1 << voice index) of the voices the stream sounds: it keys an FM channel, feeds the DAC,
 * turns up an SN76489 channel, keys a YM2413 channel or a drum. */
QUORV_API uint32_t quorv_voices_used(const quorv_song* song);
/* The length in ms the host module reports for the song (its loop formula), for comparison. */
QUORV_API uint32_t quorv_module_length_ms(const quorv_song* song);

typedef enum quorv_tag {
    QUORV_TAG_TITLE = 0,
    QUORV_TAG_GAME = 1,
    QUORV_TAG_PUBLISHER = 2,
    QUORV_TAG_EMULATOR = 3,
    QUORV_TAG_DUMPER = 4,
    QUORV_TAG_COMMENT = 5,
    QUORV_TAG_SYSTEM = 6, /* a VGM song's system ("Sega Mega Drive"); "" for a GYMX header */
    QUORV_TAG_DATE = 7    /* a VGM song's release date, as written ("1992/11/21"); "" for a GYMX header */
} quorv_tag;

/* A GYMX header text (tag: a quorv_tag value) as UTF-8 (Latin-1 bytes converted; trailing spaces dropped): "" when the
 * field is empty, null for a plain song (no header) or a null song. Valid until quorv_close. */
QUORV_API const char* quorv_get_tag(const quorv_song* song, int tag);

/* ---- Loops, fade and length ---- */

#define QUORV_ENDLESS UINT64_MAX
#define QUORV_FADE_MODULE (-1) /* the player's own 10 s fade, the host module's curve */

/* A looped song plays to its loop point, then its loop section until it has been heard `loops`
 * times in full, then fades. 0 = loop without end. Default QUORV_DEFAULT_LOOPS (2). Ignored by a song that
 * does not loop. Takes effect for the rest of the song; a seek or a render from the start follows it. */
QUORV_API quorv_status quorv_set_loops(quorv_song* song, uint32_t loops);
/* The fade after the last loop, in ms: QUORV_FADE_MODULE (the default), 0 (the song ends at the
 * end of its last loop), or a fade of that length, a straight line in dB down to silence. */
QUORV_API quorv_status quorv_set_fade(quorv_song* song, int32_t fade_ms);
/* Plays on, looping, for delay_ms after the last loop before the fade (default 0). A delayed
 * QUORV_FADE_MODULE fade keeps the module fade's length (9.98 s) but falls as a custom fade does:
 * the module's curve belongs to the player's fade, which starts at a loop's end. */
QUORV_API quorv_status quorv_set_fade_delay(quorv_song* song, uint32_t delay_ms);
/* The pairs quorv_render delivers from the start before it returns short, for the loop count and
 * fade set: exact. QUORV_ENDLESS for a song that loops without end (loop count 0), 0 for a null
 * song. */
QUORV_API uint64_t quorv_length_pairs(const quorv_song* song);
/* quorv_length_pairs in ms, rounded down; QUORV_ENDLESS when endless. */
QUORV_API uint64_t quorv_length_ms(const quorv_song* song);

/* ---- Rendering ---- */

/* Renders up to `pairs` interleaved signed 16-bit pairs (left, right) into out; *written (may be
 * null) gets the pairs delivered, fewer than asked only when the song has ended. A null out with
 * pairs 0 is allowed. */
QUORV_API quorv_status quorv_render(quorv_song* song, int16_t* out, size_t pairs, size_t* written);
/* The same as 32-bit floats: each sample / 32768, exactly. */
QUORV_API quorv_status quorv_render_float(quorv_song* song, float* out, size_t pairs, size_t* written);
/* 1 (the default): saturate where the chips are summed into 16 bits; 0: wrap modulo 2^16 as the
 * host module does, for output bit for bit the module's. Takes effect at once. */
QUORV_API quorv_status quorv_set_clamp(quorv_song* song, int clamp);

/* ---- Positions ---- */

typedef enum quorv_seek_mode {
    /* Replays the register writes from the start without synthesis: cheap (a few million
     * instructions for minutes of song), deterministic, but oscillators and envelopes are not
     * advanced, so the audio after it is not the audio of playing to that point. */
    QUORV_SEEK_FAST = 0,
    /* Synthesises up to the target and discards it: the audio from there on is byte for byte the
     * audio of playing from the start. Costs about 1/300 of the time sought. */
    QUORV_SEEK_EXACT = 1
} quorv_seek_mode;

/* Seeks (mode: a quorv_seek_mode value) to the pair at `pair` from the start (past the end: to the end). *position (may be null)
 * gets the position of the next pair delivered. Either mode gives the same PCM as opening the song
 * afresh and seeking there, whatever was rendered or sought before. */
QUORV_API quorv_status quorv_seek_pairs(quorv_song* song, uint64_t pair, int mode, uint64_t* position);
/* quorv_seek_pairs at ms * 44.1 pairs (rounded down); *position_ms (may be null) gets the position
 * reached in ms, rounded down. quorv_seek_ms(song, 0, mode, NULL) equals a fresh open. */
QUORV_API quorv_status quorv_seek_ms(quorv_song* song, uint64_t ms, int mode, uint64_t* position_ms);
/* The position of the next pair to be delivered, in pairs and in ms (rounded down). */
QUORV_API uint64_t quorv_tell_pairs(const quorv_song* song);
QUORV_API uint64_t quorv_tell_ms(const quorv_song* song);

/* ---- Voices ---- */

/* Voices are numbered 0 .. quorv_voice_count() - 1: fm1..fm6, dac (YM2612), psg1..psg3, noise
 * (SN76489), opll1..opll9, bd, sd, tom, cym, hh (YM2413; the drums sound in rhythm mode, where
 * they take channels 7-9). A mask has bit (1 << index) for each voice. */
QUORV_API int quorv_voice_count(void);
/* The voice's short name ("fm1", "dac", "noise", "bd", ...), null when out of range. */
QUORV_API const char* quorv_voice_name(int voice);
/* The QUORV_CHIP_* bit of the voice's chip, 0 when out of range. */
QUORV_API uint32_t quorv_voice_chip(int voice);
/* The index of a voice by name (case-insensitive), or -1. */
QUORV_API int quorv_voice_index(const char* name);
/* Leaves the voices in `voices` out of the mix from the next frame on (at most 1/60 s later), or
 * from the first pair when nothing has been rendered since the open or a seek to 0; muted voices
 * keep running, only their output is left out. 0 (default) mutes nothing. */
QUORV_API quorv_status quorv_set_voice_mute(quorv_song* song, uint32_t voices);
/* Leaves whole chips (QUORV_CHIP_* bits) out of the mix, at once. */
QUORV_API quorv_status quorv_set_chip_mute(quorv_song* song, uint32_t chips);

/* ---- Added in 0.3 ---- */

/* The one-line reason the last failed quorv_open_file or quorv_open_memory on the calling thread
 * failed, more precise than quorv_status_text: e.g. "not a GYM song: no frames (first byte 0x23
 * is not a command)", "cannot open: Input/output error". "" when the last open on this thread
 * succeeded or none was made. Never null; valid until this thread's next open. */
QUORV_API const char* quorv_open_error_text(void);

/* How many bytes from a file's start always suffice for quorv_probe to answer. */
#define QUORV_PROBE_BYTES 1024

/* Tells from the first size bytes of a file (QUORV_PROBE_BYTES of them, or the whole file when it
 * is shorter) whether it is a song and of which form, without opening it:
 * - QUORV_OK, *form set: a GYMX header, or a plain stream whose bytes looked at are all commands
 *   and their operands, with a chip write and a frame end among them (a plain stream has no magic
 *   to vouch for it). The open still checks the rest: a packed payload is only unpacked there,
 *   and a GYMX stream's first frame end may lie beyond the bytes given.
 * - QUORV_ERR_NOT_A_SONG: the open would refuse it (a stream that stops before its first frame
 *   end), or a plain stream that does not look like one (a byte that is no command, or no write
 *   or no frame end in its first QUORV_PROBE_BYTES bytes).
 * - QUORV_ERR_TOO_SHORT: size is less than the answer needs: fewer than 4 bytes, or a stream that
 *   has not shown its first frame end (or, plain, its first write) in fewer than QUORV_PROBE_BYTES
 *   bytes.
 * - QUORV_ERR_TRUNCATED_HEADER: the GYMX magic with fewer than the header's 428 bytes: as a whole
 *   file, a GYMX file the open refuses for its header (a program may take it for a damaged song).
 *   Likewise the VGM magic with a header cut short (fewer than 64 bytes, or commands that start
 *   past the bytes of a whole file).
 * - A VGM file ("Vgm "): QUORV_OK with QUORV_FORM_VGM when its header names a YM2612, SN76489 or
 *   YM2413 clock (not a T6W28 pair or a VRC7), else QUORV_ERR_NOT_A_SONG. A gzip file: QUORV_OK
 *   with QUORV_FORM_VGZ; its open unpacks it and may still refuse it.
 * - QUORV_ERR_ARGUMENT: a null form, or null data with a size. */
QUORV_API quorv_status quorv_probe(const void* data, size_t size, quorv_form* form);

/* 1 when the song loops (its loop point lies inside it and the stream returns to it), else 0. */
QUORV_API int quorv_has_loop(const quorv_song* song);

/* Pairs per second of every render. */
#define QUORV_RATE 44100

/* The loop count a song opens with (quorv_set_loops changes it). */
#define QUORV_DEFAULT_LOOPS 2

/* A chip's short name as voice and mute lists spell it, "fm", "psg" or "opll", for one
 * QUORV_CHIP_* bit; null for anything else. */
QUORV_API const char* quorv_chip_name(uint32_t chip);
/* The chip's model, "YM2612", "SN76489" or "YM2413", for one QUORV_CHIP_* bit; null otherwise. */
QUORV_API const char* quorv_chip_model(uint32_t chip);

/* ---- Loops found in recordings, songs rewritten ---- */

/* What quorv_find_loop made of a recording. */
typedef enum quorv_loop_verdict {
    QUORV_LOOP_FOUND = 0,         /* the loop: *loop_frame and *period */
    QUORV_LOOP_NO_REPEAT = 1,     /* the end of the recording repeats nothing before it */
    QUORV_LOOP_TOO_SHORT = 2,     /* its end repeats with a period below the minimum: silence or a
                                   * held tone */
    QUORV_LOOP_PART_PERIOD = 3,   /* a stretch repeats, but less than one whole period of it */
    QUORV_LOOP_AMBIGUOUS = 4,     /* two periods, neither a multiple of the other, fit it */
    QUORV_LOOP_STATE_DIFFERS = 5, /* the writes repeat, the chips' state a period later never does */
    QUORV_LOOP_NOT_LOOKED_AT = 6  /* a VGM song the finder does not look at (quorv_find_vgm_loop) */
} quorv_loop_verdict;

/* Finds the loop of a song recorded on past its loop point (as songs dumped without one are): the
 * earliest frame L and the shortest period P, in frames of 1/60 s, such that from L on every
 * frame's register writes are those of the frame P later, through to the end of the recording,
 * with at least one whole period repeated (L + 2P frames or more), and the chips' registers (as
 * a fast seek's replay of the writes leaves them) coming back a period later by the recording's
 * end. The song cut after frame L + P, looping from L, plays sample for sample what the
 * recording plays, for as long as the recording lasts and the loop count lets it before the fade.
 * data, size: a whole song file of any form (its header's loop frame is not looked at).
 * min_period: periods shorter than this many frames are taken for silence or a held tone (0: 60).
 * QUORV_OK with *verdict a quorv_loop_verdict value, *loop_frame and *period the loop (or the
 * candidate turned down, 0 and 0 when there is none) and *frames the frame ends the stream holds;
 * any out-pointer but verdict may be null. Bytes that are no song give the open's statuses.
 * Takes milliseconds: 2.2 ms for 7.5 minutes of FM writes, 23 ms for 3.7 minutes with streamed DAC
 * bytes (6 MB), measured on a release build. */
QUORV_API quorv_status quorv_find_loop(const void* data, size_t size, uint32_t min_period, int* verdict,
                                       uint32_t* loop_frame, uint32_t* period, uint32_t* frames);
/* One line for a quorv_loop_verdict value, e.g. "the end repeats with a period below the minimum
 * (silence or a held tone)"; "unknown verdict" for any other value. Never null. */
QUORV_API const char* quorv_loop_verdict_text(int verdict);

/* A song file being rewritten as a GYMX file: texts, a loop point, packing. Every byte the edits
 * do not change is kept (a plain song gets a header of zero bytes). */
typedef struct quorv_edit quorv_edit;

/* How a text fitted its field (bits of quorv_edit_set_tag's *fit). */
#define QUORV_TEXT_CUT 1u      /* longer than the field (32 bytes, the comment 256): cut there */
#define QUORV_TEXT_REPLACED 2u /* characters Latin-1 has not, each written as '?' */

/* Starts a rewrite of the song file of size bytes at data (copied, not kept); the open's statuses
 * for bytes that are no song. The payload stays packed if it was. */
QUORV_API quorv_status quorv_edit_open(const void* data, size_t size, quorv_edit** edit);
/* Ends a rewrite; a null edit is ignored. */
QUORV_API void quorv_edit_close(quorv_edit* edit);
/* Sets a header text (tag: a quorv_tag value) from UTF-8 (bytes that are not UTF-8 are taken as
 * Latin-1), written in Latin-1; *fit (may be null) gets QUORV_TEXT_* bits. "" empties it. */
QUORV_API quorv_status quorv_edit_set_tag(quorv_edit* edit, int tag, const char* text, uint32_t* fit);
/* Marks the loop quorv_find_loop found, loop_frame and period, and cuts the stream after its first
 * whole pass. The header's loop frame cannot be 0, so a loop from frame 0 is marked at frame 1
 * with one frame more kept (the same writes, as the period repeats); *marked_frame (may be null)
 * gets the loop frame written. QUORV_ERR_ARGUMENT when period is 0 or the pass ends past the
 * stream's frames. */
QUORV_API quorv_status quorv_edit_set_loop(quorv_edit* edit, uint32_t loop_frame, uint32_t period,
                                           uint32_t* marked_frame);
/* 1: the payload packed with zlib at its best compression; 0: stored as it stands. */
QUORV_API quorv_status quorv_edit_set_packed(quorv_edit* edit, int packed);
/* The GYMX file as edited so far: *data (valid until the next call on the edit) and *size.
 * QUORV_ERR_OUT_OF_MEMORY when it cannot be made. */
QUORV_API quorv_status quorv_edit_write(quorv_edit* edit, const void** data, size_t* size);

/* ---- VGM songs' facts (added in 0.3) ----
 * A VGM song's tags are its GD3 block's texts, English (Japanese where the English is empty):
 * QUORV_TAG_TITLE, _GAME, _PUBLISHER (the author), _EMULATOR and _DUMPER (the person who logged
 * it), _COMMENT (the notes), _SYSTEM and _DATE; null for a VGM song without a GD3 block. Its
 * frames are 735 pairs each, the last one cut short. Its loop count may be scaled by its header
 * (a loop modifier and base: N loops asked play round(N * modifier / 16) - base, at least 1), and
 * its header's volume modifier scales its mix. */

/* The song's VGM version in BCD: 0x171 for 1.71; 0 for a GYM song or a null song. */
QUORV_API uint32_t quorv_vgm_version(const quorv_song* song);
/* The clock in Hz a chip (one QUORV_CHIP_* bit) plays at: the VGM header's, or a GYM song's
 * design clocks (YM2612 7670428, SN76489 and YM2413 3579533); 0 for a chip the song does not play,
 * for anything but one chip bit, and for a null song. */
QUORV_API uint32_t quorv_chip_clock(const quorv_song* song, uint32_t chip);

typedef enum quorv_noise {
    QUORV_NOISE_CLASSIC = 0,   /* the GYM design's own generator */
    QUORV_NOISE_SHIFT = 1,     /* a shift register: the parity of the bits the feedback mask picks
                                * enters at its top (white noise) */
    QUORV_NOISE_SHIFT_XNOR = 2 /* the same with the parity complemented (XNOR feedback) */
} quorv_noise;

/* The noise the song's SN76489 makes: a quorv_noise value (QUORV_NOISE_CLASSIC for a GYM song or a
 * null song); *feedback and *width (either may be null) get a shift register's feedback mask and
 * width in bits (0x0009 and 16: the PSG of Sega's video chips; 0x0003 and 15: the discrete
 * SN76489AN), 0 for the classic generator. */
QUORV_API int quorv_psg_noise(const quorv_song* song, uint32_t* feedback, uint32_t* width);

/* The chips a VGM song names that quorv does not play (chips of other kinds such as the AY8910, a
 * T6W28 pair, a VRC7, a second chip of a kind), in the header's order: how many (0 for a GYM song
 * or a null song); the name of the index-th ("AY8910", "T6W28", "VRC7", "second YM2612"; null out
 * of range; valid until quorv_close); and its share of the song, the commands the song sends it
 * (0 out of range). */
QUORV_API int quorv_unplayed_count(const quorv_song* song);
QUORV_API const char* quorv_unplayed_name(const quorv_song* song, int index);
QUORV_API uint64_t quorv_unplayed_commands(const quorv_song* song, int index);

/* ---- Conversion between GYM and VGM songs (added in 0.3) ----
 * A GYM song becomes a VGM 1.71 song: each frame's writes at its first sample, then a wait of 735
 * samples; the DAC bytes of a frame at the pairs the GYM player spreads them over (with n bytes,
 * byte k at pair ceil(k * 65536 / ((n << 16) / 735)), at most 734); the GYM design's clocks
 * (YM2612 7670428 Hz, SN76489 and YM2413 3579533 Hz) or, with QUORV_CONVERT_STANDARD_CLOCKS,
 * 7670453 and 3579545 Hz; the loop from the loop frame; a GD3 tag from the GYMX texts (title, game,
 * publisher as the author, dumper or else emulator as the person who logged it, comment as the
 * notes). A VGM or VGZ song becomes a GYM song (plain, GYMX or packed GYMX): each write in the
 * 735-sample frame of its sample, in order, DAC stream writes included; a frame closed at the loop
 * point, which becomes the loop frame (a loop from the start is marked at frame 1, frame 0's writes
 * played once more at the end); GYMX texts from the GD3 tag in Latin-1. What the output cannot
 * hold is dropped and said in the notes (writes to other chips and to second chips, counted; how
 * far writes moved in time, the largest and the mean, in ms; texts cut or with characters Latin-1
 * has not). */
typedef struct quorv_conversion quorv_conversion;

#define QUORV_CONVERT_STANDARD_CLOCKS 1u

/* Converts the song file of size bytes at data (copied, not kept) to form (a quorv_form value; a
 * GYM song to QUORV_FORM_VGM or _VGZ, a VGM or VGZ song to _PLAIN, _GYMX or _GYMX_PACKED), flags
 * QUORV_CONVERT_* bits. QUORV_ERR_ARGUMENT for a null pointer, a form out of range or one of the
 * song's own format; the open's statuses for bytes that are no song. */
QUORV_API quorv_status quorv_convert(const void* data, size_t size, int form, uint32_t flags,
                                     quorv_conversion** conversion);
/* The converted file: *data (valid until quorv_conversion_close) and *size. */
QUORV_API quorv_status quorv_conversion_data(const quorv_conversion* conversion, const void** data,
                                             size_t* size);
/* The index-th note (one line, UTF-8), null past the last; valid until quorv_conversion_close. */
QUORV_API const char* quorv_conversion_note(const quorv_conversion* conversion, int index);
/* Ends a conversion; a null one is ignored. */
QUORV_API void quorv_conversion_close(quorv_conversion* conversion);

/* ---- A VGM song's GD3 texts rewritten (added in 0.3) ---- */
typedef struct quorv_gd3_edit quorv_gd3_edit;

/* The eleven GD3 texts, in the block's order. */
typedef enum quorv_gd3_field {
    QUORV_GD3_TITLE = 0,
    QUORV_GD3_TITLE_JAPANESE = 1,
    QUORV_GD3_GAME = 2,
    QUORV_GD3_GAME_JAPANESE = 3,
    QUORV_GD3_SYSTEM = 4,
    QUORV_GD3_SYSTEM_JAPANESE = 5,
    QUORV_GD3_AUTHOR = 6,
    QUORV_GD3_AUTHOR_JAPANESE = 7,
    QUORV_GD3_DATE = 8,
    QUORV_GD3_LOGGER = 9, /* the person who logged the song */
    QUORV_GD3_NOTES = 10
} quorv_gd3_field;

/* Starts a rewrite of the GD3 texts of the VGM or VGZ song file of size bytes at data (copied, not
 * kept); the open's statuses for bytes that are no VGM song (QUORV_ERR_NOT_A_SONG for a GYM song).
 * Every byte but the GD3 block, its offset and the end-of-file offset is kept; the new block takes
 * the old one's place when that ends the file, else it is added at the end. A VGZ song is written
 * compressed with gzip again. */
QUORV_API quorv_status quorv_gd3_open(const void* data, size_t size, quorv_gd3_edit** edit);
/* Ends a rewrite; a null edit is ignored. */
QUORV_API void quorv_gd3_close(quorv_gd3_edit* edit);
/* 1 when the song had a GD3 block, else 0 (its texts then start empty). */
QUORV_API int quorv_gd3_present(const quorv_gd3_edit* edit);
/* A text (field: a quorv_gd3_field value) in UTF-8, as the song has it or as set; null for a
 * field out of range. Valid until the next call on the edit. */
QUORV_API const char* quorv_gd3_get(const quorv_gd3_edit* edit, int field);
/* Sets a text from UTF-8 ("" empties it); line breaks are kept as they are. */
QUORV_API quorv_status quorv_gd3_set(quorv_gd3_edit* edit, int field, const char* text);
/* The file as edited so far: *data (valid until the next call on the edit) and *size. */
QUORV_API quorv_status quorv_gd3_write(quorv_gd3_edit* edit, const void** data, size_t* size);

/* ---- Loops of VGM songs recorded without one (added in 0.3) ---- */

/* Finds the loop of a VGM or VGZ song recorded on past it, to the sample: the song is played once
 * and each write compared with its bytes and the samples since the write before; the loop is the
 * earliest write and the shortest period of writes from which every write equals the one a period
 * later through to the end of the recording, one whole period repeated at least. *loop_sample
 * gets where it starts (the sample of the write before it), *period its length in samples,
 * *samples the recording's. min_period: shorter periods (in samples; 0: 44100) are taken for
 * silence or a held tone. *verdict gets QUORV_LOOP_FOUND, _NO_REPEAT or _TOO_SHORT, or
 * QUORV_LOOP_NOT_LOOKED_AT for a song that reads the PCM bank (0x8n, DAC streams) or uses chips
 * quorv does not play. Any out-pointer but verdict may be null; bytes that are no VGM song give
 * the open's statuses (QUORV_ERR_NOT_A_SONG for a GYM song). */
QUORV_API quorv_status quorv_find_vgm_loop(const void* data, size_t size, uint64_t min_period, int* verdict,
                                           uint64_t* loop_sample, uint64_t* period, uint64_t* samples);
/* The song with the loop quorv_find_vgm_loop finds (with the same min_period) marked, its loop
 * offset and loop samples and its total samples set, its commands cut after the first whole pass
 * and its GD3 block kept after them; gzip again for a VGZ song. The file is the conversion's data
 * (it has no notes). QUORV_ERR_ARGUMENT when no loop is found. */
QUORV_API quorv_status quorv_mark_vgm_loop(const void* data, size_t size, uint64_t min_period,
                                           quorv_conversion** marked);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_QUORV_H */
