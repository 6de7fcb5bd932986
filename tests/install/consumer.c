/* A program as a user of the installed library writes it: opens a song, renders it whole and
 * checks the FNV-1a 64 hash of its little-endian PCM bytes against the one given.
 * Usage: consumer SONG HASH [OUT.raw] */
#include <quorv/quorv.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s SONG HASH [OUT.raw]\n", argv[0]);
        return 2;
    }
    if (strcmp(quorv_version(), QUORV_VERSION_STRING) != 0) {
        fprintf(stderr, "library %s, header %s\n", quorv_version(), QUORV_VERSION_STRING);
        return 1;
    }
    quorv_song* song = NULL;
    const quorv_status status = quorv_open_file(argv[1], &song);
    if (status != QUORV_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], quorv_status_text(status));
        return 1;
    }
    quorv_set_clamp(song, 0); /* the module's wrapping mix, which the pinned hash is of */
    FILE* raw = argc > 3 ? fopen(argv[3], "wb") : NULL;
    uint64_t hash = 0xcbf29ce484222325ull, pairs = 0;
    int16_t block[2 * 4096];
    size_t got = 0;
    do {
        if (quorv_render(song, block, 4096, &got) != QUORV_OK) return 1;
        for (size_t i = 0; i < 2 * got; ++i) {
            const uint16_t v = (uint16_t)block[i];
            hash = (hash ^ (v & 0xFFu)) * 0x100000001b3ull;
            hash = (hash ^ (v >> 8)) * 0x100000001b3ull;
            if (raw) {
                const unsigned char le[2] = {(unsigned char)(v & 0xFFu), (unsigned char)(v >> 8)};
                fwrite(le, 1, 2, raw);
            }
        }
        pairs += got;
    } while (got == 4096);
    const uint64_t length = quorv_length_pairs(song);
    quorv_close(song);
    if (raw && fclose(raw) != 0) return 1;
    const uint64_t want = strtoull(argv[2], NULL, 0);
    printf("%s: %llu pairs, hash 0x%016llx\n", argv[1], (unsigned long long)pairs, (unsigned long long)hash);
    if (hash != want || pairs != length) {
        fprintf(stderr, "expected hash 0x%016llx and %llu pairs\n", (unsigned long long)want,
                (unsigned long long)length);
        return 1;
    }
    return 0;
}
