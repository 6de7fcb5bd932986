/* The GStreamer plug-in as programs use it: the typefinder's table of files it must and must not
 * claim, the PCM out of `filesrc ! quorvdec ! filesink` and out of playbin against the C API's
 * render with the same settings, the discoverer's duration, seekability and tags, flushing seeks
 * (accurate and not) against the C API's seeks, several pipelines at once in one process, and
 * the errors bad songs post.
 *
 * Usage: quorv_gst_tests CASE FIXTURE_DIR DEMO_SONG CORPUS_DIR VGM_CORPUS_DIR (the fixtures are
 * written by quorv-plugin-tool; a missing demo or corpus is skipped, with a line saying so).
 */
#include "PluginSupport.h"
#include "Reference.h"

#include <glib/gstdio.h>
#include <gst/app/gstappsink.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Plain ints without a lock: checks belong on the main thread, not in callbacks that run on a
   pipeline's streaming thread. */
static int failures = 0;
/* Counted so that a case in which nothing was checked does not pass; main asks for more than zero. */
static int checks = 0;

/* A failed check is printed and counted, and the case goes on, so code after a CHECK still has to
   cope with the null or short result it complained about. The message's arguments are evaluated
   only on failure. */
#define CHECK(cond, ...)                                            \
    do {                                                            \
        ++checks;                                                   \
        if (!(cond)) {                                              \
            fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond); \
            fprintf(stderr, __VA_ARGS__);                           \
            fprintf(stderr, "\n");                                  \
            ++failures;                                             \
        }                                                           \
    } while (0)

/* These four point into argv and are set by main before a case runs, so they are not freed. */
static const char* fixtureDir;
static const char* demoSong;
static const char* corpusDir;
static const char* vgmCorpusDir;

/* ---- Songs and settings ---- */

typedef struct {
    /* Owned strings, released by freeSongs. Unused places are null in the lists built here, which
       start from a zeroed initialiser. */
    char* paths[32];
    int count;
} SongList;

/* Takes the path over: it goes into the list or is freed. A file that does not exist, or one past
   the 32nd, is left out with a printed line, so a missing demo or corpus does not fail a case. */
static void addSong(SongList* list, char* path) {
    if (path != NULL && g_file_test(path, G_FILE_TEST_EXISTS) && list->count < 32) {
        list->paths[list->count++] = path;
    } else if (path != NULL) {
        printf("skipped (absent): %s\n", path);
        g_free(path);
    }
}

/* The caller frees the path, or hands it to addSong, which then owns it. */
static char* fixture(const char* name) { return g_build_filename(fixtureDir, name, NULL); }

/* The songs of a corpus folder whose names end in one of the suffixes, in name order. */
static void addCorpus(SongList* list, const char* dir, const char* const* suffixes) {
    /* A corpus is optional, so a folder that cannot be opened is reported and the list stays as it
       was. */
    GDir* folder = g_dir_open(dir, 0, NULL);
    if (folder == NULL) {
        printf("skipped (absent): the corpus in %s\n", dir);
        return;
    }
    GPtrArray* names = g_ptr_array_new();
    /* Tries a name against each suffix. The suffixes in use exclude one another, so a name is
       added at most once. */
    for (const char* name; (name = g_dir_read_name(folder)) != NULL;)
        for (const char* const* suffix = suffixes; *suffix != NULL; ++suffix)
            if (g_str_has_suffix(name, *suffix)) g_ptr_array_add(names, g_strdup(name));
    g_dir_close(folder);
    g_ptr_array_sort(names, (GCompareFunc)g_strcmp0);
    for (guint i = 0; i < names->len; ++i) {
        /* addSong owns the joined path; the bare name was a copy of its own and is freed here. */
        addSong(list, g_build_filename(dir, (char*)names->pdata[i], NULL));
        g_free(names->pdata[i]);
    }
    g_ptr_array_free(names, TRUE);
}

/* The fixtures and the demo; with corpus, the corpus songs too. */
static SongList songs(gboolean corpus) {
    /* The order matters to callers: testSeek starts at index 1 to leave out plain.gym,
       testParallel takes index 3 as the demo, and testPcm checks clamping on index 0. An absent
       file moves the later ones up by one. */
    SongList list = {{0}, 0};
    addSong(&list, fixture("plain.gym"));
    addSong(&list, fixture("gymx.gym"));
    addSong(&list, fixture("packed.gym"));
    /* Copied because freeSongs frees each path, while demoSong belongs to argv. */
    addSong(&list, g_strdup(demoSong));
    static const char* const suffixes[] = {".gym", NULL};
    if (corpus) addCorpus(&list, corpusDir, suffixes);
    return list;
}

/* The VGM fixtures (the looping song.vgm first, then drums.vgz); with corpus, the VGM corpus. */
static SongList vgmSongs(gboolean corpus) {
    /* The looping song has to stay first: testPcm checks clamping on it, and testParallel gives
       the custom settings to index 0. */
    SongList list = {{0}, 0};
    addSong(&list, fixture("song.vgm"));
    addSong(&list, fixture("drums.vgz"));
    static const char* const suffixes[] = {".vgm", ".vgz", NULL};
    if (corpus) addCorpus(&list, vgmCorpusDir, suffixes);
    return list;
}

/* Frees the paths but leaves the count, so the list must be assigned anew before it is used again,
   as testPcm does. */
static void freeSongs(SongList* list) {
    for (int i = 0; i < list->count; ++i) g_free(list->paths[i]);
}

/* Settings other than the defaults: one loop, a short fade, voices and a chip muted, wrapping. */
static const reference_settings custom = {1, 2500, "fm2,psg1,noise,opll", 0};

/* Sets the decoder's properties; null leaves the element's own defaults, which are what is checked
 * against reference_defaults then. */
static void setDecoder(GstElement* decoder, const reference_settings* settings) {
    if (settings == NULL) return;
    g_object_set(decoder, "loops", settings->loops, "fade", settings->fade_ms, "mute", settings->mute, "clamp",
                 settings->clamp != 0, NULL);
}

/* These two must round as the element's pair_time and time_pair do, since timestamps and durations
   are compared for equality, without tolerance. */
static GstClockTime pairTime(guint64 pair) { return gst_util_uint64_scale_int(pair, GST_SECOND, 44100); }
static guint64 timePair(GstClockTime time) { return gst_util_uint64_scale_int_ceil(time, 44100, GST_SECOND); }

/* Compares bytes with the reference for a song, seek and settings; says where they first differ. */
static void checkPcm(const char* what, const char* path, const reference_settings* settings, guint64 seekPair,
                     int mode, const guint8* bytes, gsize size, gboolean wholeRest) {
    /* Opens the song a second time, directly through the library and with the same settings, so
       the expected bytes do not pass through GStreamer at all. */
    quorv_song* song = reference_open(path, settings);
    CHECK(song != NULL, "%s", path);
    if (song == NULL) return;
    /* A freshly opened song stands at pair 0, so a start from there needs no seek and the mode is
       ignored. */
    if (seekPair > 0) quorv_seek_pairs(song, seekPair, mode, NULL);
    size_t expectedSize = 0;
    /* With wholeRest the reference runs to the song's end, so output that stopped too early fails.
       Without it the reference renders just as many pairs as were received, and short output would
       pass; callers who care about the length check it themselves. */
    int16_t* expected = reference_render(song, wholeRest ? SIZE_MAX : size / 4, &expectedSize);
    quorv_close(song);
    gsize first = 0;
    while (first < size && first < expectedSize && bytes[first] == ((const guint8*)expected)[first]) ++first;
    /* Equal sizes and no difference up to the end. The reported byte divided by 4 gives the pair:
       byte 4098 is pair 1024 with 2 left over, its right sample. */
    CHECK(size == expectedSize && first == size, "%s %s: %" G_GSIZE_FORMAT " bytes, the C API %zu; first difference at byte %" G_GSIZE_FORMAT,
          what, path, size, expectedSize, first);
    free(expected);
}

/* ---- Running pipelines ---- */

typedef struct {
    /* Either eos is set or the error fields are. After a timeout neither is: eos is FALSE and
       message is null. The caller frees message. */
    gboolean eos;
    GQuark domain;
    gint code;
    gchar* message;
} Outcome;

/* Plays a pipeline to its end or its first error. */
static Outcome run(GstElement* pipeline) {
    Outcome outcome = {FALSE, 0, 0, NULL};
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    /* The result of the state change above is not needed: an element that fails to start has
       posted its error by then, and the message waits on the bus. The filter discards messages of
       other types. */
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    if (message != NULL && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        outcome.eos = TRUE;
    } else if (message != NULL) {
        GError* error = NULL;
        gst_message_parse_error(message, &error, NULL);
        outcome.domain = error->domain;
        outcome.code = error->code;
        /* Copied out because the error is freed on the next line and the message with it further
           down. */
        outcome.message = g_strdup(error->message);
        g_error_free(error);
    }
    if (message != NULL) gst_message_unref(message);
    gst_object_unref(bus);
    /* A pipeline has to be in NULL before its last reference goes. It also closes the filesink's
       file, so that the caller can read complete output. */
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return outcome;
}

/* Ends the program if the element is missing, so callers use the result without a test. */
static GstElement* make(const char* factory) {
    GstElement* element = gst_element_factory_make(factory, NULL);
    if (element == NULL) {
        fprintf(stderr, "no element %s\n", factory);
        exit(1);
    }
    return element;
}

/* filesrc ! quorvdec ! sink; the decoder is returned through *decoder when asked. */
static GstElement* decoderPipeline(const char* path, const reference_settings* settings, GstElement* sink,
                                   GstElement** decoder) {
    GstElement* pipeline = gst_pipeline_new(NULL);
    GstElement* source = make("filesrc");
    GstElement* dec = make("quorvdec");
    g_object_set(source, "location", path, NULL);
    setDecoder(dec, settings);
    /* The bin takes over the elements, so freeing the pipeline frees them too. */
    gst_bin_add_many(GST_BIN(pipeline), source, dec, sink, NULL);
    if (!gst_element_link_many(source, dec, sink, NULL)) {
        fprintf(stderr, "cannot link the pipeline\n");
        exit(1);
    }
    /* A borrowed pointer, valid as long as the pipeline is. */
    if (decoder != NULL) *decoder = dec;
    return pipeline;
}

/* playbin creates its decoder itself, so this signal is the chance to set properties on it. The
   mark left on the playbin is what playSongs reads to learn that quorvdec was chosen; data may be
   null, which keeps the defaults. */
static void onElementSetup(GstElement* playbin, GstElement* element, gpointer data) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory != NULL && strcmp(GST_OBJECT_NAME(factory), "quorvdec") == 0) {
        setDecoder(element, data);
        g_object_set_data(G_OBJECT(playbin), "saw-quorvdec", GINT_TO_POINTER(1));
    }
}

/* playbin with the raw audio written to a file as it comes: audio only, no conversion. */
static GstElement* playbinPipeline(const char* path, const reference_settings* settings, const char* out) {
    GstElement* playbin = make("playbin");
    gchar* uri = gst_filename_to_uri(path, NULL);
    /* TRUE gives the bin a ghost pad for the filesink's open sink pad, without which playbin could
       not link to it. */
    GstElement* sink = gst_parse_bin_from_description("filesink name=out", TRUE, NULL);
    GstElement* filesink = gst_bin_get_by_name(GST_BIN(sink), "out");
    g_object_set(filesink, "location", out, NULL);
    /* gst_bin_get_by_name returned a reference of its own. */
    gst_object_unref(filesink);
    /* With native formats playbin adds no converter, resampler or volume element, which could
       change the bytes before they are compared with the library's. */
    const guint audioOnlyNative = 0x02 | 0x20; /* audio, native audio formats */
    g_object_set(playbin, "uri", uri, "audio-sink", sink, "flags", audioOnlyNative, NULL);
    /* settings is passed on as a bare pointer, so it has to outlive the playbin. */
    g_signal_connect(playbin, "element-setup", G_CALLBACK(onElementSetup), (gpointer)settings);
    g_free(uri);
    return playbin;
}

/* The process id keeps test programs that run at the same time in one fixture folder from writing
   to the same file. */
static gchar* tempPath(const char* name) {
    return g_strdup_printf("%s/out-%d-%s", fixtureDir, (int)getpid(), name);
}

static void checkFileOutput(const char* what, const char* song, const reference_settings* settings,
                            const char* out) {
    gchar* bytes = NULL;
    gsize size = 0;
    /* If the file is missing, size stays 0 and checkPcm reports the absent output as a difference
       too; it does not read the null pointer then. */
    CHECK(g_file_get_contents(out, &bytes, &size, NULL), "%s: no output in %s", what, out);
    checkPcm(what, song, settings, 0, QUORV_SEEK_EXACT, (const guint8*)bytes, size, TRUE);
    g_free(bytes);
    /* Removed after use, so that a later run that writes nothing cannot be judged by old output. */
    g_unlink(out);
}

/* ---- Cases ---- */

/* Typefinds a file's bytes with its extension; the caps' media type, or null. */
static gchar* typefind(const char* path) {
    gchar* bytes = NULL;
    gsize size = 0;
    g_file_get_contents(path, &bytes, &size, NULL);
    const char* dot = strrchr(path, '.');
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    /* Asks the typefinders registered in this process, including those of gst-plugins-base, so the
       plug-in's answer has to win against theirs. The extension is passed along as a hint. */
    GstCaps* caps = gst_type_find_helper_for_data_with_extension(NULL, (const guint8*)bytes, size,
                                                                 dot != NULL ? dot + 1 : NULL, &probability);
    /* The name belongs to the caps, so it is copied before they go. */
    gchar* found = caps != NULL ? g_strdup(gst_structure_get_name(gst_caps_get_structure(caps, 0))) : NULL;
    if (caps != NULL) gst_caps_unref(caps);
    g_free(bytes);
    return found;
}

static void testTypefind(void) {
    SongList gym = songs(TRUE);
    addSong(&gym, fixture("truncated.gym")); /* the magic is there: the decoder reports the fault */
    addSong(&gym, fixture("corrupt.gym"));
    addSong(&gym, fixture("noframes.gym")); /* gst-plugins-base's typefinder takes the magic alone */
    SongList vgm = vgmSongs(TRUE);
    addSong(&vgm, fixture("song.bin")); /* by their bytes alone */
    addSong(&vgm, fixture("drums.bin"));
    addSong(&vgm, fixture("truncated.vgm"));
    SongList refused = {{0}, 0};
    /* text.gym bears a song's extension and still has to be refused. */
    static const char* const notSongs[] = {"text.txt", "text.gym", "random.bin", "zeros.bin", "frames.bin"};
    for (gsize i = 0; i < G_N_ELEMENTS(notSongs); ++i) addSong(&refused, fixture(notSongs[i]));
    /* Other audio files, made here by the encoders that are installed. */
    static const struct {
        const char* name;
        const char* encode;
    } encoded[] = {{"tone.wav", "wavenc"}, {"tone.ogg", "vorbisenc ! oggmux"}, {"tone.flac", "flacenc"}};
    for (gsize i = 0; i < G_N_ELEMENTS(encoded); ++i) {
        gchar* path = fixture(encoded[i].name);
        gchar* description = g_strdup_printf("audiotestsrc num-buffers=20 ! audioconvert ! %s ! filesink location=\"%s\"",
                                             encoded[i].encode, path);
        GstElement* pipeline = gst_parse_launch(description, NULL);
        /* A description that cannot be built is no failure here. addSong below takes the file only
           if it exists. */
        if (pipeline != NULL) {
            Outcome outcome = run(pipeline);
            gst_object_unref(pipeline);
            g_free(outcome.message);
        }
        g_free(description);
        /* The list owns path from here on, so it is not freed in this loop. */
        addSong(&refused, path);
    }
    /* Gzip data that is no VGM stays gzip, whatever its name. */
    SongList gzip = {{0}, 0};
    addSong(&gzip, fixture("text.gz"));
    addSong(&gzip, fixture("text.vgz"));
    const struct {
        SongList* list;
        const char* type; /* null: neither a GYM nor a VGM song */
    } groups[] = {{&gym, "audio/x-gym"}, {&vgm, "audio/x-vgm"}, {&refused, NULL}, {&gzip, "application/x-gzip"}};
    for (gsize g = 0; g < G_N_ELEMENTS(groups); ++g) {
        for (int i = 0; i < groups[g].list->count; ++i) {
            gchar* found = typefind(groups[g].list->paths[i]);
            /* For a group without a type, anything but the two song types will do, including no
               caps at all; g_strcmp0 accepts the null that stands for that. */
            const gboolean right = groups[g].type != NULL
                                       ? g_strcmp0(found, groups[g].type) == 0
                                       : g_strcmp0(found, "audio/x-gym") != 0 && g_strcmp0(found, "audio/x-vgm") != 0;
            CHECK(right, "%s typefound as %s, expected %s", groups[g].list->paths[i], found != NULL ? found : "nothing",
                  groups[g].type != NULL ? groups[g].type : "no song");
            g_free(found);
        }
        freeSongs(groups[g].list);
    }
}

/* The default clamp must matter for these checks to mean anything: the fixtures saturate. */
static void checkClampMatters(const char* path) {
    /* Renders the whole song with and without clamping and asks for a difference. If the song
       stayed within 16 bits, both renders would be equal and a wrong default of the element would
       go unnoticed. */
    reference_settings wrap = reference_defaults;
    wrap.clamp = 0;
    quorv_song* clamped = reference_open(path, &reference_defaults);
    quorv_song* wrapped = reference_open(path, &wrap);
    size_t a = 0, b = 0;
    int16_t* pa = reference_render(clamped, SIZE_MAX, &a);
    int16_t* pb = reference_render(wrapped, SIZE_MAX, &b);
    /* The sizes are compared first, so memcmp cannot read past the shorter render. */
    CHECK(a == b && memcmp(pa, pb, a) != 0, "%s: clamping changes nothing, so the default is not checked", path);
    free(pa);
    free(pb);
    quorv_close(clamped);
    quorv_close(wrapped);
}

/* Plays each song through `filesrc ! quorvdec ! filesink` or playbin, with the element's defaults
 * and, for the first customCount songs, the custom settings too: the PCM equals the C API's
 * render, and playbin chose quorvdec. A song the library does not open (a VGM of chips quorv does
 * not play) fails with the library's reason instead. */
static void playSongs(const SongList* list, int customCount, gboolean playbin) {
    /* One output file serves the runs in turn; it is deleted after each, by checkFileOutput or by
       the branch for songs that do not open. */
    gchar* out = tempPath(playbin ? "playbin.raw" : "pcm.raw");
    for (int i = 0; i < list->count; ++i) {
        const char* path = list->paths[i];
        quorv_song* song = NULL;
        /* The library is asked first, and its answer decides whether the pipeline below has to
           succeed or to fail. The reason is copied at once, before the runs make further library
           calls. */
        const gboolean opens = quorv_open_file(path, &song) == QUORV_OK;
        gchar* reason = g_strdup(quorv_open_error_text());
        quorv_close(song);
        /* Variant 0 uses the defaults, variant 1 the custom settings. With customCount 4 and 6
           songs that makes 4 * 2 + 2 = 10 runs. */
        for (int variant = 0; variant < (i < customCount ? 2 : 1); ++variant) {
            const reference_settings* settings = variant == 0 ? NULL : &custom;
            GstElement* pipeline;
            if (playbin) {
                pipeline = playbinPipeline(path, settings, out);
            } else {
                GstElement* sink = make("filesink");
                g_object_set(sink, "location", out, NULL);
                pipeline = decoderPipeline(path, settings, sink, NULL);
            }
            Outcome outcome = run(pipeline);
            const char* what = playbin ? (variant == 0 ? "playbin (defaults)" : "playbin (custom)")
                                       : (variant == 0 ? "quorvdec (defaults)" : "quorvdec (custom)");
            /* Asked of songs that do not open as well: quorvdec has to be chosen before it can
               report the library's reason. */
            if (playbin)
                CHECK(g_object_get_data(G_OBJECT(pipeline), "saw-quorvdec") != NULL, "%s: playbin did not use quorvdec",
                      path);
            if (opens) {
                CHECK(outcome.eos, "%s: %s", path, outcome.message);
                /* For the defaults nothing was set on the element, so a default that differs from
                   reference_defaults shows up here as different PCM. */
                checkFileOutput(what, path, settings != NULL ? settings : &reference_defaults, out);
            } else {
                CHECK(!outcome.eos && outcome.message != NULL && strstr(outcome.message, reason) != NULL,
                      "%s, which the library does not open: %s: error \"%s\", expected \"%s\"", path, what,
                      outcome.message, reason);
                /* The filesink may have created its file before the error came. */
                g_unlink(out);
            }
            g_free(outcome.message);
            gst_object_unref(pipeline);
        }
        g_free(reason);
    }
    g_free(out);
}

/* Whether the library plays VGM songs: its probe names a VGM file's form (without, it takes one
 * for no song). Without, the cases that need VGM songs decoded leave them out, with a line
 * saying so. */
static gboolean libraryPlaysVgm(void) {
    gchar* path = fixture("song.vgm");
    gchar* bytes = NULL;
    gsize size = 0;
    /* Starts as a form other than VGM, so a probe that fails or leaves it alone counts as a no. */
    quorv_form form = QUORV_FORM_PLAIN;
    const gboolean plays = g_file_get_contents(path, &bytes, &size, NULL) &&
                           quorv_probe(bytes, MIN(size, QUORV_PROBE_BYTES), &form) == QUORV_OK &&
                           form == QUORV_FORM_VGM;
    if (!plays) printf("skipped: VGM songs decoded (the library does not take %s for a VGM song)\n", path);
    g_free(bytes);
    g_free(path);
    return plays;
}

static void testPcm(void) {
    SongList list = songs(TRUE);
    /* The count goes by position: 4 covers the three fixtures and the demo when they are all
       present. */
    playSongs(&list, 4, FALSE); /* custom settings for the fixtures and the demo */
    checkClampMatters(list.paths[0]);
    freeSongs(&list);
    /* The GYM half has been checked by now, so leaving here still gives the case a result. */
    if (!libraryPlaysVgm()) return;
    list = vgmSongs(TRUE);
    playSongs(&list, 2, FALSE);
    checkClampMatters(list.paths[0]);
    freeSongs(&list);
}

/* decodebin's choice for our media types is the decoder of the highest rank that takes them, and
 * other decoders do take them (gstreamer1.0-plugins-bad's at PRIMARY): without one installed
 * the choice is not put to the test. */
static void checkDecoderChoice(void) {
    /* Takes in decoders of rank MARGINAL and above, whatever plug-in they come from. */
    GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    static const char* const types[] = {"audio/x-gym", "audio/x-vgm"};
    for (gsize i = 0; i < G_N_ELEMENTS(types); ++i) {
        GstCaps* caps = gst_caps_new_empty_simple(types[i]);
        /* The compare function puts the highest rank first. quorvdec is registered ten above
           PRIMARY, so it has to lead a decoder at PRIMARY. */
        GList* takers = g_list_sort(gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE),
                                    gst_plugin_feature_rank_compare_func);
        /* The names belong to the factories, so they are used before the list is freed. */
        const char* first = takers != NULL ? GST_OBJECT_NAME(takers->data) : "none";
        const char* second = takers != NULL && takers->next != NULL ? GST_OBJECT_NAME(takers->next->data) : NULL;
        CHECK(strcmp(first, "quorvdec") == 0, "%s goes to %s first", types[i], first);
        /* A missing competitor is a failure and not a skip: being first in a list of one proves
           nothing about the rank. */
        CHECK(second != NULL, "no other decoder of %s is installed, so nothing competes with quorvdec", types[i]);
        gst_plugin_feature_list_free(takers);
        gst_caps_unref(caps);
    }
    gst_plugin_feature_list_free(decoders);
}

static void testPlaybin(void) {
    checkDecoderChoice();
    SongList list = songs(FALSE);
    /* The whole count, so each GYM song here runs with both sets of settings. */
    playSongs(&list, list.count, TRUE);
    freeSongs(&list);
    if (!libraryPlaysVgm()) return;
    list = vgmSongs(FALSE);
    addSong(&list, fixture("song.bin")); /* a VGM and a VGZ by their bytes alone */
    addSong(&list, fixture("drums.bin"));
    addSong(&list, g_build_filename(vgmCorpusDir, "Stephane-D_shinobi01.vgz", NULL));
    /* Just the first two get the custom settings as well; the songs added above run with the
       defaults. */
    playSongs(&list, 2, TRUE);
    freeSongs(&list);
}

static void checkTag(const GstTagList* tags, const char* tag, const char* expected, const char* path) {
    gchar* value = NULL;
    const gboolean present = tags != NULL && gst_tag_list_get_string(tags, tag, &value);
    /* The element leaves out empty texts, so an empty field expects no tag, the same as a null
       one. */
    if (expected == NULL || expected[0] == '\0')
        CHECK(!present, "%s: tag %s is \"%s\", the song has none", path, tag, value);
    else
        CHECK(present && strcmp(value, expected) == 0, "%s: tag %s is \"%s\", the song's is \"%s\"", path, tag,
              present ? value : "(none)", expected);
    g_free(value);
}

/* Discovers a song and checks duration, seekability and tags against the C API's facts. */
/* Discovers a song and checks duration, seekability and tags against the C API's facts; a song the
 * library does not open fails with its reason. */
static void discover(GstDiscoverer* discoverer, const char* path) {
    /* The discoverer takes a URI, so the file name is converted and escaped first. */
    gchar* uri = gst_filename_to_uri(path, NULL);
    GError* error = NULL;
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
    g_free(uri);
    quorv_song* song = NULL;
    /* Opening the song directly tells which result is right. If it does not open, the reason is
       read straight after the failed call and has to appear in the discoverer's error. */
    if (quorv_open_file(path, &song) != QUORV_OK) {
        const char* reason = quorv_open_error_text();
        CHECK(error != NULL && strstr(error->message, reason) != NULL, "%s, which the library does not open: \"%s\", expected \"%s\"",
              path, error != NULL ? error->message : "discovered", reason);
        if (error != NULL) g_error_free(error);
        if (info != NULL) gst_discoverer_info_unref(info);
        return;
    }
    quorv_close(song);
    CHECK(info != NULL && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK, "%s: %s", path,
          error != NULL ? error->message : "not discovered");
    if (error != NULL) g_error_free(error);
    if (info == NULL) return;
    /* Opened again with the defaults because the length depends on the loops and the fade, and the
       discoverer's decoder runs with the element's own defaults. */
    song = reference_open(path, &reference_defaults);
    if (song != NULL) {
        const GstClockTime duration = gst_discoverer_info_get_duration(info);
        const GstClockTime expected = pairTime(quorv_length_pairs(song));
        /* Exact equality is possible because both sides turn the same pair count into a time by
           the same rounding. */
        CHECK(duration == expected, "%s: duration %" GST_TIME_FORMAT ", the C API's length %" GST_TIME_FORMAT, path,
              GST_TIME_ARGS(duration), GST_TIME_ARGS(expected));
        CHECK(gst_discoverer_info_get_seekable(info), "%s: not seekable", path);
        const GstTagList* tags = gst_discoverer_info_get_tags(info);
        /* Has to match the table in the element's song_tags: a field moved to another tag there
           must be moved here too. */
        static const struct {
            const char* tag;
            int field;
        } fields[] = {{GST_TAG_TITLE, QUORV_TAG_TITLE},         {GST_TAG_ALBUM, QUORV_TAG_GAME},
                      {GST_TAG_ARTIST, QUORV_TAG_PUBLISHER},    {GST_TAG_COMMENT, QUORV_TAG_COMMENT},
                      {GST_TAG_ENCODER, QUORV_TAG_EMULATOR},    {GST_TAG_ENCODED_BY, QUORV_TAG_DUMPER}};
        for (gsize i = 0; i < G_N_ELEMENTS(fields); ++i)
            checkTag(tags, fields[i].tag, quorv_get_tag(song, fields[i].field), path);
        /* A VGM song's system as an extended comment, its date as a date if it reads as one. */
        const char* system = quorv_get_tag(song, QUORV_TAG_SYSTEM);
        /* Null when the song names no system, which makes checkTag ask for the tag's absence. */
        gchar* comment = system != NULL && system[0] != '\0' ? g_strdup_printf("system=%s", system) : NULL;
        checkTag(tags, GST_TAG_EXTENDED_COMMENT, comment, path);
        g_free(comment);
        int year = 0, month = 0, day = 0;
        const int parts = quorv_plugin_date(quorv_get_tag(song, QUORV_TAG_DATE), &year, &month, &day);
        GstDateTime* date = NULL;
        if (tags != NULL) gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &date);
        /* Month and day are compared only when parts says they were read, as GstDateTime does not
           give out a field it lacks. With "1995/06", parts is 2 and the day is left alone. */
        CHECK(parts == 0 ? date == NULL
                         : date != NULL && gst_date_time_get_year(date) == year &&
                               (parts < 2 || gst_date_time_get_month(date) == month) &&
                               (parts < 3 || gst_date_time_get_day(date) == day),
              "%s: date \"%s\" tagged as %s", path, quorv_get_tag(song, QUORV_TAG_DATE),
              date != NULL ? "a date" : "none");
        if (date != NULL) gst_date_time_unref(date);
        gchar* codec = NULL;
        const quorv_form form = quorv_get_form(song);
        /* A gzip-compressed song is still a VGM song in its codec text. Just the beginning is
           compared, since more may follow it. */
        const char* format = form == QUORV_FORM_VGM || form == QUORV_FORM_VGZ ? "VGM" : "GYM";
        CHECK(tags != NULL && gst_tag_list_get_string(tags, GST_TAG_AUDIO_CODEC, &codec) && g_str_has_prefix(codec, format),
              "%s: audio codec \"%s\", expected %s", path, codec, format);
        g_free(codec);
        quorv_close(song);
    }
    gst_discoverer_info_unref(info);
}

static void testDiscoverer(void) {
    SongList list = songs(TRUE);
    GstDiscoverer* discoverer = gst_discoverer_new(30 * GST_SECOND, NULL);
    for (int i = 0; i < list.count; ++i) discover(discoverer, list.paths[i]);
    if (libraryPlaysVgm()) {
        SongList vgm = vgmSongs(TRUE);
        for (int i = 0; i < vgm.count; ++i) discover(discoverer, vgm.paths[i]);
        freeSongs(&vgm);
    }
    /* Release dates as VGM songs write them. */
    static const struct {
        /* The result drops to the parts that hold: month 13 leaves the year of "1991/13/01", and
           30 February leaves year and month. A year written last counts alone, as in "17/10/1994",
           while "19870" has a digit too many and "0000" is no year. */
        const char* text;
        int parts, year, month, day;
    } dates[] = {
        {"1992/11/21", 3, 1992, 11, 21}, {"1986-10-28", 3, 1986, 10, 28}, {" 1994.3.7 ", 3, 1994, 3, 7},
        {"1987", 1, 1987, 0, 0},         {"17/10/1994", 1, 1994, 0, 0},   {"October 1994", 1, 1994, 0, 0},
        {"1991/13/01", 1, 1991, 0, 0},   {"1993/02/30", 2, 1993, 2, 0},   {"1995/06", 2, 1995, 6, 0},
        {"0000", 0, 0, 0, 0},            {"19870", 0, 0, 0, 0},           {"unknown", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},                {NULL, 0, 0, 0, 0},
    };
    for (gsize i = 0; i < G_N_ELEMENTS(dates); ++i) {
        int year = 0, month = 0, day = 0;
        const int parts = quorv_plugin_date(dates[i].text, &year, &month, &day);
        CHECK(parts == dates[i].parts && year == dates[i].year && month == dates[i].month && day == dates[i].day,
              "date \"%s\": %d parts, %d-%d-%d", dates[i].text != NULL ? dates[i].text : "(null)", parts, year, month,
              day);
    }
    /* The fixtures' texts as they were written, Latin-1 read as such. */
    gchar* gymx = fixture("gymx.gym");
    quorv_song* song = reference_open(gymx, &reference_defaults);
    /* The bytes C3 A9 are the UTF-8 form of the accented letter that Latin-1 stores as the single
       byte E9. */
    CHECK(song != NULL && strcmp(quorv_get_tag(song, QUORV_TAG_TITLE), "Caf\xC3\xA9 Theme") == 0, "gymx.gym title");
    quorv_close(song);
    g_free(gymx);
    g_object_unref(discoverer);
    freeSongs(&list);
}

/* Pulls pairs from an appsink until it has `pairs` or the stream ends; *firstPts gets the first
 * buffer's timestamp. */
static GByteArray* pull(GstElement* appsink, gsize pairs, GstClockTime* firstPts) {
    /* The caller owns the array. It is empty, and *firstPts invalid, if the stream ends before a
       first buffer. */
    GByteArray* bytes = g_byte_array_new();
    *firstPts = GST_CLOCK_TIME_NONE;
    /* Whole buffers are appended, so more than asked may come back: 44100 pairs out of buffers of
       4096 take 11 buffers, 45056 pairs. Callers who want the rest of the stream pass G_MAXSIZE /
       8, which can be multiplied by 4 without overflow. */
    while (bytes->len < pairs * 4) {
        GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
        /* A null sample means that the stream has ended or the sink was stopped. */
        if (sample == NULL) break;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (!GST_CLOCK_TIME_IS_VALID(*firstPts)) *firstPts = GST_BUFFER_PTS(buffer);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        g_byte_array_append(bytes, map.data, (guint)map.size);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    return bytes;
}

static void testSeek(void) {
    SongList list = songs(FALSE);
    if (libraryPlaysVgm()) { /* a looped VGM, and one whose drums are DAC streams */
        addSong(&list, fixture("song.vgm"));
        addSong(&list, g_build_filename(vgmCorpusDir, "Stephane-D_sor2.vgm", NULL));
    }
    for (int i = 1; i < list.count; ++i) { /* the looped fixtures and the demo, then the VGM songs */
        const char* path = list.paths[i];
        GstElement* appsink = make("appsink");
        /* Two buffers at most in the sink: the decoder is still playing when each seek comes. */
        g_object_set(appsink, "sync", FALSE, "max-buffers", 2, NULL);
        GstElement* pipeline = decoderPipeline(path, NULL, appsink, NULL);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstClockTime pts;
        /* Reading a second of sound first makes sure the song is open, as the element refuses
           seeks before that. */
        GByteArray* start = pull(appsink, 44100, &pts);
        CHECK(pts == 0, "%s: first buffer at %" GST_TIME_FORMAT, path, GST_TIME_ARGS(pts));
        checkPcm("start", path, &reference_defaults, 0, QUORV_SEEK_EXACT, start->data, start->len, FALSE);
        g_byte_array_unref(start);

        /* The order makes the directions true: 3 s are read after each seek, so the decoder is
           past 10.3 s when it is sent back to 2.1 s, past 5.1 s when it goes on to 11 s, and past
           14 s when it returns to 1 s. The odd nanoseconds fall between two pairs and so test the
           rounding. */
        static const struct {
            GstClockTime time;
            GstSeekFlags flags;
        } seeks[] = {
            {7 * GST_SECOND + 300 * GST_MSECOND + 12345, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE}, /* forward */
            {2 * GST_SECOND + 100 * GST_MSECOND, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE},         /* back */
            {11 * GST_SECOND + 1, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT},                        /* fast */
            {1 * GST_SECOND, GST_SEEK_FLAG_FLUSH},                                                       /* fast, back */
        };
        for (gsize s = 0; s < G_N_ELEMENTS(seeks); ++s) {
            CHECK(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, seeks[s].flags, (gint64)seeks[s].time),
                  "%s: seek %" G_GSIZE_FORMAT " refused", path, s);
            const guint64 pair = timePair(seeks[s].time);
            /* The seek returns after the element has sent its flush-stop, so the samples queued in
               the sink before it are gone and the first one pulled belongs to the new position. */
            GByteArray* after = pull(appsink, 3 * 44100, &pts);
            /* The buffer bears the time of its pair and not the time asked for: 11 s and 1 ns
               rounds up to pair 485101, which is stamped 11.000022675 s. */
            CHECK(pts == pairTime(pair), "%s: after the seek to %" GST_TIME_FORMAT " the first buffer is at %" GST_TIME_FORMAT,
                  path, GST_TIME_ARGS(seeks[s].time), GST_TIME_ARGS(pts));
            /* Mirrors the element's choice: without the accurate flag a seek is a fast one, key
               unit or not. The reference has to use the same mode, as the sound after the two may
               differ. */
            const int mode = (seeks[s].flags & GST_SEEK_FLAG_ACCURATE) ? QUORV_SEEK_EXACT : QUORV_SEEK_FAST;
            checkPcm(mode == QUORV_SEEK_EXACT ? "accurate seek" : "fast seek", path, &reference_defaults, pair, mode,
                     after->data, after->len, FALSE);
            g_byte_array_unref(after);
        }
        /* A segment seek with a stop: the pairs from start to stop, then segment-done, no end of stream. */
        const GstClockTime segmentStart = 3 * GST_SECOND + 7, segmentStop = 4 * GST_SECOND + 500 * GST_MSECOND;
        CHECK(gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME,
                               GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE | GST_SEEK_FLAG_SEGMENT, GST_SEEK_TYPE_SET,
                               (gint64)segmentStart, GST_SEEK_TYPE_SET, (gint64)segmentStop),
              "%s: segment seek refused", path);
        GByteArray* segment = g_byte_array_new();
        /* No end of stream follows a segment, so a plain pull would wait without end. Half a
           second without a sample counts as the end of the data. */
        for (GstSample* sample; (sample = gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), GST_SECOND / 2)) != NULL;) {
            GstMapInfo map;
            gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ);
            g_byte_array_append(segment, map.data, (guint)map.size);
            gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
            gst_sample_unref(sample);
        }
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* done = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_SEGMENT_DONE);
        CHECK(done != NULL, "%s: no segment-done", path);
        if (done != NULL) gst_message_unref(done);
        gst_object_unref(bus);
        const guint64 segmentPairs = timePair(segmentStop) - timePair(segmentStart);
        /* Checked on its own because checkPcm, told FALSE, would accept a segment that is too
           short. */
        CHECK(segment->len == segmentPairs * 4, "%s: the segment has %u bytes, expected %" G_GUINT64_FORMAT, path,
              segment->len, segmentPairs * 4);
        checkPcm("segment seek", path, &reference_defaults, timePair(segmentStart), QUORV_SEEK_EXACT, segment->data,
                 segment->len, FALSE);
        CHECK(!gst_app_sink_is_eos(GST_APP_SINK(appsink)), "%s: end of stream after a segment", path);
        g_byte_array_unref(segment);

        /* Close to the end, then to the end of the stream: the rest equals the C API's rest. */
        gint64 duration = -1;
        /* More than a second is required so that the 700 ms taken off below cannot go under zero. */
        CHECK(gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) && duration > GST_SECOND, "%s: duration", path);
        const GstClockTime nearEnd = (GstClockTime)duration - 700 * GST_MSECOND;
        gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, (gint64)nearEnd);
        /* Reads until the sink reports the end. This seek has no segment flag, so the element
           closes with an end of stream this time. */
        GByteArray* rest = pull(appsink, G_MAXSIZE / 8, &pts);
        CHECK(gst_app_sink_is_eos(GST_APP_SINK(appsink)), "%s: no end of stream after the last seek", path);
        checkPcm("seek near the end", path, &reference_defaults, timePair(nearEnd), QUORV_SEEK_EXACT, rest->data, rest->len,
                 TRUE);
        g_byte_array_unref(rest);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    freeSongs(&list);
}

typedef struct {
    const char* path;
    const reference_settings* settings; /* null: the element's defaults */
    GstElement* pipeline;
    /* Filled by onSample on the pipeline's streaming thread; the main thread reads it after the
       pipeline has gone to NULL. */
    GByteArray* bytes;
} Parallel;

/* Runs on the streaming thread of its own pipeline and touches nothing but its own Parallel, so
   the pipelines need no lock between them. */
static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    Parallel* p = data;
    GstSample* sample = gst_app_sink_pull_sample(sink);
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    g_byte_array_append(p->bytes, map.data, (guint)map.size);
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

static void testParallel(void) {
    SongList list = songs(TRUE);
    /* The same song twice with other settings, the other fixtures, a corpus song when there is one,
     * and the VGM fixtures when the library plays them. */
    const char* demo = list.paths[list.count > 3 ? 3 : 0];
    /* Seven places: the five runs named here and the two songs that vgmSongs(FALSE) can give.
       Another VGM fixture needs a larger array. */
    Parallel runs[7] = {
        {demo, NULL, NULL, NULL},          {demo, &custom, NULL, NULL},
        {list.paths[1], &custom, NULL, NULL}, {list.paths[2], NULL, NULL, NULL},
        {list.paths[list.count - 1], NULL, NULL, NULL},
    };
    gsize count = 5;
    SongList vgm = {{0}, 0};
    if (libraryPlaysVgm()) {
        vgm = vgmSongs(FALSE);
        for (int i = 0; i < vgm.count; ++i) runs[count++] = (Parallel){vgm.paths[i], i == 0 ? &custom : NULL, NULL, NULL};
    }
    for (gsize i = 0; i < count; ++i) {
        GstElement* appsink = make("appsink");
        GstAppSinkCallbacks callbacks;
        memset(&callbacks, 0, sizeof callbacks);
        callbacks.new_sample = onSample;
        g_object_set(appsink, "sync", FALSE, NULL);
        /* The sink keeps the address of runs[i], so the array must stay in place until the
           pipelines have stopped. The byte array is made before any of them starts. */
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, &runs[i], NULL);
        runs[i].bytes = g_byte_array_new();
        runs[i].pipeline = decoderPipeline(runs[i].path, runs[i].settings, appsink, NULL);
    }
    gchar* out = tempPath("parallel-playbin.raw");
    GstElement* playbin = playbinPipeline(list.paths[0], &custom, out);
    /* All of them are started before any is waited for, so that their decoders overlap in time. */
    for (gsize i = 0; i < count; ++i) gst_element_set_state(runs[i].pipeline, GST_STATE_PLAYING);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    /* The discoverer runs while they play. */
    GstDiscoverer* discoverer = gst_discoverer_new(30 * GST_SECOND, NULL);
    for (int i = 0; i < list.count; ++i) discover(discoverer, list.paths[i]);
    g_object_unref(discoverer);
    /* One turn more than count: the last is the playbin. */
    for (gsize i = 0; i <= count; ++i) {
        GstElement* pipeline = i < count ? runs[i].pipeline : playbin;
        GstBus* bus = gst_element_get_bus(pipeline);
        /* Waiting for one after the other is enough, because a pipeline that ends early leaves its
           message on its own bus until its turn. */
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
        CHECK(message != NULL && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS, "pipeline %" G_GSIZE_FORMAT " did not end", i);
        if (message != NULL) gst_message_unref(message);
        gst_object_unref(bus);
        /* Stops the streaming threads and closes the playbin's file, so the results below are
           complete and no longer change. */
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    for (gsize i = 0; i < count; ++i) {
        checkPcm("in parallel", runs[i].path, runs[i].settings != NULL ? runs[i].settings : &reference_defaults, 0, QUORV_SEEK_EXACT, runs[i].bytes->data,
                 runs[i].bytes->len, TRUE);
        g_byte_array_unref(runs[i].bytes);
        gst_object_unref(runs[i].pipeline);
    }
    checkFileOutput("playbin in parallel", list.paths[0], &custom, out);
    gst_object_unref(playbin);
    g_free(out);
    freeSongs(&list);
    freeSongs(&vgm);
}

static void testErrors(void) {
    /* A sparse file past the cap: refused before it is read. */
    gchar* big = fixture("big.gym");
    FILE* f = fopen(big, "wb");
    /* Sets the length without writing data: 257 << 20 is 269484032 bytes, 1 MiB above the cap of
       268435456. */
    CHECK(f != NULL && ftruncate(fileno(f), (off_t)(257 << 20)) == 0 && fclose(f) == 0, "cannot make %s", big);
    static const struct {
        const char* name;
        int status; /* -1: too large */
        gboolean playbin;
    } cases[] = {
        {"short.gym", QUORV_ERR_TOO_SHORT, FALSE},           {"truncated.gym", QUORV_ERR_TRUNCATED_HEADER, FALSE},
        {"corrupt.gym", QUORV_ERR_PACKED_CORRUPT, FALSE},    {"truncated.gym", QUORV_ERR_TRUNCATED_HEADER, TRUE},
        {"noframes.gym", QUORV_ERR_NOT_A_SONG, FALSE},       {"big.gym", -1, FALSE},
        /* VGM songs from here on */
        {"truncated.vgm", QUORV_ERR_VGM_TRUNCATED, TRUE}, {"cut.vgz", QUORV_ERR_VGZ_CORRUPT, TRUE},
        {"text.vgz", QUORV_ERR_NOT_A_SONG, FALSE},
    };
    /* The number of rows before the VGM ones, which are left out when the library does not play
       VGM. A GYM row added to the table has to raise it. */
    const gsize vgmCases = 6;
    const gboolean playsVgm = libraryPlaysVgm();
    for (gsize i = 0; i < (playsVgm ? G_N_ELEMENTS(cases) : vgmCases); ++i) {
        gchar* path = fixture(cases[i].name);
        /* The library's own reason for the file, as the element must post it. */
        gchar* expected = g_strdup("larger than 256 MiB");
        /* For the oversized file the reason is the element's own, as the library does not get to
           see the bytes; for the others it is the library's text, read right after the failing
           open. */
        if (cases[i].status >= 0) {
            quorv_song* song = NULL;
            CHECK((int)quorv_open_file(path, &song) == cases[i].status, "%s does not fail as it should", cases[i].name);
            g_free(expected);
            expected = g_strdup(quorv_open_error_text());
        }
        GstElement* pipeline = cases[i].playbin ? playbinPipeline(path, NULL, "/dev/null")
                                                : decoderPipeline(path, NULL, make("fakesink"), NULL);
        const gint64 started = g_get_monotonic_time();
        Outcome outcome = run(pipeline);
        /* Domain and code are tested together, since error codes are numbered anew in each domain. */
        CHECK(!outcome.eos && outcome.domain == GST_STREAM_ERROR && outcome.code == GST_STREAM_ERROR_DECODE &&
                  outcome.message != NULL && strstr(outcome.message, expected) != NULL,
              "%s%s: error \"%s\", expected a decode error saying \"%s\"", cases[i].name,
              cases[i].playbin ? " in playbin" : "", outcome.message, expected);
        /* Measured over the whole run, start and shutdown included. It shows that the size query
           at the first buffer did the refusing and not the count of collected bytes. */
        if (cases[i].status < 0)
            CHECK(g_get_monotonic_time() - started < 2 * G_USEC_PER_SEC, "the oversized file was read before it was refused");
        g_free(expected);
        g_free(outcome.message);
        gst_object_unref(pipeline);
        g_free(path);
    }
    g_unlink(big);
    g_free(big);

    /* A stream of unknown size past the cap: refused once the cap is reached. */
    GstElement* endless = gst_parse_launch("filesrc location=/dev/zero blocksize=1048576 ! quorvdec ! fakesink", NULL);
    /* The element's running total has to stop this one. 256 blocks of 1 MiB fill the cap exactly
       and are accepted, and the 257th is refused. */
    Outcome outcome = run(endless);
    CHECK(!outcome.eos && outcome.code == GST_STREAM_ERROR_DECODE && outcome.message != NULL &&
              strstr(outcome.message, "larger than 256 MiB") != NULL,
          "an endless stream: \"%s\"", outcome.message);
    g_free(outcome.message);
    gst_object_unref(endless);
}

static void testProperties(void) {
    GstElement* decoder = make("quorvdec");
    guint loops = 0;
    gint fade = 0;
    gboolean clamp = FALSE;
    gchar* mute = NULL;
    g_object_get(decoder, "loops", &loops, "fade", &fade, "clamp", &clamp, "mute", &mute, NULL);
    CHECK(loops == 2 && fade == QUORV_FADE_MODULE && clamp && mute != NULL && mute[0] == '\0',
          "defaults: loops %u, fade %d, clamp %d, mute \"%s\"", loops, fade, clamp, mute);
    g_free(mute);
    /* The getter returns the text as it was given, blanks, capitals and trailing comma included. */
    g_object_set(decoder, "mute", " FM1, Psg2 ,", NULL);
    g_object_get(decoder, "mute", &mute, NULL);
    CHECK(strcmp(mute, " FM1, Psg2 ,") == 0, "mute with blanks and capitals refused: \"%s\"", mute);
    g_free(mute);
    /* The element is in the NULL state here, so the refusal is just remembered and the getter
       keeps the last good list. */
    g_object_set(decoder, "mute", "fm1,fm7", NULL);
    g_object_get(decoder, "mute", &mute, NULL);
    CHECK(strcmp(mute, " FM1, Psg2 ,") == 0, "an unknown voice replaced the list: \"%s\"", mute);
    g_free(mute);
    gst_object_unref(decoder);

    /* An unknown name fails the pipeline with an error naming it: set before it starts, and set
     * while it plays. */
    gchar* songPath = fixture("gymx.gym");
    gchar* description = g_strdup_printf("filesrc location=\"%s\" ! quorvdec mute=fm1,bogus ! fakesink", songPath);
    GstElement* refused = gst_parse_launch(description, NULL);
    /* The change out of NULL fails before any data flows, so the error is on the bus when run
       looks for it. */
    Outcome outcome = run(refused);
    CHECK(!outcome.eos && outcome.domain == GST_LIBRARY_ERROR && outcome.code == GST_LIBRARY_ERROR_SETTINGS &&
              outcome.message != NULL && strstr(outcome.message, "\"bogus\"") != NULL,
          "mute=fm1,bogus: \"%s\", expected a settings error naming it", outcome.message);
    g_free(outcome.message);
    gst_object_unref(refused);
    g_free(description);
    GstElement* sink = make("appsink");
    g_object_set(sink, "sync", FALSE, "max-buffers", 2, NULL);
    GstElement* playing = decoderPipeline(songPath, NULL, sink, &decoder);
    gst_element_set_state(playing, GST_STATE_PLAYING);
    GstClockTime first;
    /* Some sound has to arrive first, to be sure the decoder is past the NULL state. The small
       queue of the sink then holds it in the middle of the song. */
    g_byte_array_unref(pull(sink, 4410, &first));
    /* Outside the NULL state the setter posts the error itself, before g_object_set returns. */
    g_object_set(decoder, "mute", "noise2", NULL);
    GstBus* bus = gst_element_get_bus(playing);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
    GError* error = NULL;
    if (message != NULL) gst_message_parse_error(message, &error, NULL);
    CHECK(error != NULL && error->code == GST_LIBRARY_ERROR_SETTINGS && strstr(error->message, "\"noise2\"") != NULL,
          "mute=noise2 while playing: \"%s\"", error != NULL ? error->message : "no error");
    if (error != NULL) g_error_free(error);
    if (message != NULL) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(playing, GST_STATE_NULL);
    gst_object_unref(playing);
    g_free(songPath);

    /* The licence is declared, not "unknown". */
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "quorv");
    CHECK(plugin != NULL && strcmp(gst_plugin_get_license(plugin), "Proprietary") == 0, "licence \"%s\"",
          plugin != NULL ? gst_plugin_get_license(plugin) : "(no plug-in)");
    if (plugin != NULL) gst_object_unref(plugin);

    /* Endless: no duration, but it plays. */
    gchar* path = fixture("gymx.gym");
    GstElement* appsink = make("appsink");
    g_object_set(appsink, "sync", FALSE, "max-buffers", 2, NULL);
    reference_settings endless = reference_defaults;
    endless.loops = 0;
    GstElement* pipeline = decoderPipeline(path, &endless, appsink, NULL);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstClockTime pts;
    /* 20 s is 882000 pairs, or 3528000 bytes; the length check further down is needed because
       checkPcm compares no more than what arrived. */
    GByteArray* bytes = pull(appsink, 44100 * 20, &pts);
    gint64 duration = 0;
    CHECK(!gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration), "endless song has a duration");
    checkPcm("endless", path, &endless, 0, QUORV_SEEK_EXACT, bytes->data, bytes->len, FALSE);
    CHECK(bytes->len >= 44100 * 20 * 4, "endless song ended after %u bytes", bytes->len);
    g_byte_array_unref(bytes);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);

    /* Loops changed while playing, before the first loop ends: the song ends as if it had had
     * that count from the start, and the duration follows. */
    appsink = make("appsink");
    g_object_set(appsink, "sync", FALSE, "max-buffers", 2, NULL);
    pipeline = decoderPipeline(path, NULL, appsink, &decoder);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    /* The sink holds two buffers at most, so after one second the decoder is just a little ahead
       and has not come to the end of the first loop. */
    GByteArray* head = pull(appsink, 44100, &pts);
    /* A variable argument is not converted to the property's type, hence the unsigned constant. */
    g_object_set(decoder, "loops", 1u, NULL);
    GByteArray* rest = pull(appsink, G_MAXSIZE / 8, &pts);
    /* The two pulls follow on without a gap, so joined they are the whole song. The point at which
       the change took effect does not matter, as long as it came before the first loop ended. */
    g_byte_array_append(head, rest->data, rest->len);
    reference_settings once = reference_defaults;
    once.loops = 1;
    checkPcm("loops changed while playing", path, &once, 0, QUORV_SEEK_EXACT, head->data, head->len, TRUE);
    quorv_song* song = reference_open(path, &once);
    /* The stream has ended, but the song stays open until the element goes down to READY, so the
       duration can still be asked for. */
    CHECK(song != NULL && gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) &&
              (GstClockTime)duration == pairTime(quorv_length_pairs(song)),
          "duration after the change: %" GST_TIME_FORMAT, GST_TIME_ARGS((GstClockTime)duration));
    quorv_close(song);
    g_byte_array_unref(head);
    g_byte_array_unref(rest);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_free(path);
}

/* Runs the one case named on the command line. Returns 0 if it passed, 1 if a check failed or the
   wrong plug-in was loaded, and 2 for bad usage or an unknown case. */
int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: quorv_gst_tests CASE FIXTURE_DIR DEMO_SONG CORPUS_DIR VGM_CORPUS_DIR\n");
        return 2;
    }
    gst_init(NULL, NULL);
    fixtureDir = argv[2];
    demoSong = argv[3];
    corpusDir = argv[4];
    vgmCorpusDir = argv[5];
    static const struct {
        const char* name;
        void (*run)(void);
    } cases[] = {{"typefind", testTypefind}, {"pcm", testPcm},       {"playbin", testPlaybin},
                 {"discoverer", testDiscoverer}, {"seek", testSeek}, {"parallel", testParallel},
                 {"errors", testErrors},     {"properties", testProperties}};
    /* The copy under test: an installed one elsewhere must not stand in for it. */
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "quorv");
    const char* loaded = plugin != NULL ? gst_plugin_get_filename(plugin) : NULL;
    /* Compared as a prefix of the loaded file's path, so the variable has to name a single folder;
       a list of several would not match. */
    const char* wanted = g_getenv("GST_PLUGIN_PATH");
    if (loaded == NULL || wanted == NULL || !g_str_has_prefix(loaded, wanted)) {
        fprintf(stderr, "the quorv plug-in in use is %s, not the one on GST_PLUGIN_PATH (%s)\n",
                loaded != NULL ? loaded : "none", wanted != NULL ? wanted : "unset");
        return 1;
    }
    gst_object_unref(plugin);
    for (gsize i = 0; i < G_N_ELEMENTS(cases); ++i) {
        if (strcmp(argv[1], cases[i].name) != 0) continue;
        cases[i].run();
        printf("%s: %d checks, %d failed\n", cases[i].name, checks, failures);
        /* A case that made no check at all counts as failed. */
        return failures == 0 && checks > 0 ? 0 : 1;
    }
    fprintf(stderr, "no case %s\n", argv[1]);
    return 2;
}
