/* Prints a song's tags and length, then writes its PCM to a raw file (s16le, 44100 Hz, stereo). */
#include <quorv/quorv.h>
#include <stdio.h>

int main(int argc, char** argv) {
    quorv_song* song;
    quorv_status status = quorv_open_file(argc > 2 ? argv[1] : "", &song);
    if (status != QUORV_OK) {
        fprintf(stderr, "%s: %s\n", argc > 2 ? argv[1] : "usage: SONG OUT.raw", quorv_open_error_text());
        return 1;
    }
    const char* title = quorv_get_tag(song, QUORV_TAG_TITLE);
    const char* game = quorv_get_tag(song, QUORV_TAG_GAME);
    printf("%s / %s, %llu ms\n", title ? title : "-", game ? game : "-",
           (unsigned long long)quorv_length_ms(song)); /* twice through the loop, then a fade */
    FILE* out = fopen(argv[2], "wb");
    int16_t pcm[2 * 4096];
    size_t pairs;
    while (out && quorv_render(song, pcm, 4096, &pairs) == QUORV_OK && pairs > 0) {
        fwrite(pcm, 4, pairs, out); /* the pairs in the machine's byte order */
    }
    quorv_close(song);
    return out && fclose(out) == 0 ? 0 : 1;
}
