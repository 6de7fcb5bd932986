/* Renders one song through the native library's C API with the options given and prints the pairs
 * delivered and an FNV-1a 64 hash of the PCM bytes (signed 16-bit little-endian, left then right),
 * the figures the browser test compares the WebAssembly build's render against.
 *
 *   native-hashes SONG LOOPS FADE_MS SEEK_PAIRS VOICE_MUTE CHIP_MUTE CLAMP
 *
 * FADE_MS -1 is the module's own fade; the seek is exact; CLAMP 1 saturates the mix, 0 wraps it.
 * Prints "PAIRS 0xHASH"; a song the library refuses prints "SONG: REASON" (the open's own reason)
 * to standard error. */
#include <quorv/quorv.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 8) {
        fprintf(stderr, "usage: native-hashes SONG LOOPS FADE_MS SEEK_PAIRS VOICE_MUTE CHIP_MUTE CLAMP\n");
        return 2;
    }
    quorv_song* song = NULL;
    quorv_status status = quorv_open_file(argv[1], &song);
    if (status != QUORV_OK) {
        const char* reason = quorv_open_error_text();
        fprintf(stderr, "%s: %s\n", argv[1], reason[0] ? reason : quorv_status_text(status));
        return 1;
    }
    quorv_set_loops(song, (uint32_t)strtoul(argv[2], NULL, 0));
    quorv_set_fade(song, (int32_t)strtol(argv[3], NULL, 0));
    quorv_set_voice_mute(song, (uint32_t)strtoul(argv[5], NULL, 0));
    quorv_set_chip_mute(song, (uint32_t)strtoul(argv[6], NULL, 0));
    quorv_set_clamp(song, (int)strtol(argv[7], NULL, 0));
    quorv_seek_pairs(song, strtoull(argv[4], NULL, 0), QUORV_SEEK_EXACT, NULL);

    uint64_t hash = 0xcbf29ce484222325u;
    uint64_t pairs = 0;
    int16_t block[4096 * 2];
    size_t written = 0;
    do {
        quorv_render(song, block, 4096, &written);
        for (size_t i = 0; i < written * 2; ++i) {
            const uint16_t sample = (uint16_t)block[i];
            hash = (hash ^ (sample & 0xFFu)) * 0x100000001b3u;
            hash = (hash ^ (sample >> 8)) * 0x100000001b3u;
        }
        pairs += written;
    } while (written == 4096);
    printf("%llu 0x%016llx\n", (unsigned long long)pairs, (unsigned long long)hash);
    quorv_close(song);
    return 0;
}
