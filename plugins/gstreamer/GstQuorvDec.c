/*
 * Collects a whole song on the sink pad, opens it when upstream ends, and plays it as PCM from a
 * task on the source pad. Incoming buffers gather in the adapter until the end-of-stream event
 * hands them to open_song, which starts the loop. One pass of the loop applies changed properties,
 * sends the pending events and pushes one buffer. Property setters store values under the object
 * lock and leave the song to the loop. Opening and seeking take the source pad's stream lock,
 * which the task holds during a pass, so song and segment change between passes.
 */
#include "GstQuorvDec.h"

#include <gst/audio/audio.h>

GST_DEBUG_CATEGORY_STATIC(quorv_dec_debug);
#define GST_CAT_DEFAULT quorv_dec_debug

enum { PROP_0, PROP_LOOPS, PROP_FADE, PROP_MUTE, PROP_CLAMP };

/* Pairs per pushed buffer: about 93 ms, 16 KiB. */
#define PAIRS_PER_BUFFER 4096
/* A pair is one left and one right 16-bit sample, 4 bytes, which is why byte sizes below are pair
   counts times 4. */
#define PAIR_RATE QUORV_RATE

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-gym; audio/x-vgm"));
/* The caps are fixed down to the channel mask, so there is nothing to negotiate. QUORV_RATE has to
   expand to a bare number, because G_STRINGIFY pastes its text into the caps string. */
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format=(string)" GST_AUDIO_NE(
                                S16) ", layout=(string)interleaved, "
                                     "rate=(int)" G_STRINGIFY(
                                         QUORV_RATE) ", channels=(int)2, channel-mask=(bitmask)0x3"));

G_DEFINE_TYPE(GstQuorvDec, gst_quorv_dec, GST_TYPE_ELEMENT)

/* The timestamp of a pair is rounded down; the pair a time falls on is rounded up, so that a
 * buffer's own timestamp maps back to its first pair. */
static GstClockTime pair_time(guint64 pair) { return gst_util_uint64_scale_int(pair, GST_SECOND, PAIR_RATE); }
/* Pair 1 starts at 22675.7 ns and is stamped 22675; 22675 ns times the rate is 0.99997 pairs,
   which rounds up to 1 again. Rounding down here would give pair 0. */
static guint64 time_pair(GstClockTime time) { return gst_util_uint64_scale_int_ceil(time, PAIR_RATE, GST_SECOND); }

/* ---- Properties ---- */

/* A mute list naming no voice or chip is a property error: posted at once when the element is in
 * use, and again by the next state change out of NULL, which fails, until a good list replaces it.
 * Called without the object lock. */
static void post_bad_mute(GstQuorvDec* self, const gchar* bad) {
    char names[256];
    quorv_plugin_mute_names(names, sizeof names);
    /* Posting a message takes the object lock to find the bus, and that lock is not recursive, so
       a caller still holding it would deadlock. */
    GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("No voice or chip is called \"%s\" (mute property).", bad),
                      ("mute takes a comma-separated list of %s", names));
}

/* Stores the value and raises settings_changed; the song itself is left alone, since the task may
   be rendering from it. The loop picks the change up at its next pass. */
static void gst_quorv_dec_set_property(GObject* object, guint id, const GValue* value, GParamSpec* property) {
    GstQuorvDec* self = GST_QUORV_DEC(object);
    gchar* refused = NULL;
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_LOOPS: self->settings.loops = g_value_get_uint(value); break;
    case PROP_FADE: self->settings.fade_ms = g_value_get_int(value); break;
    case PROP_CLAMP: self->settings.clamp = g_value_get_boolean(value); break;
    case PROP_MUTE: {
        const gchar* list = g_value_get_string(value);
        char bad[64];
        /* The old bad name goes before the parse, so a good list clears the error and another bad
           one replaces the name. */
        g_free(self->bad_mute);
        self->bad_mute = NULL;
        if (quorv_plugin_parse_mute(list, &self->settings, bad, sizeof bad) != 0) {
            self->bad_mute = g_strdup(bad);
            /* refused doubles as the sign that an error is to be posted once the lock is released.
               In the NULL state the name is just kept, and the change to READY posts it. The text
               the getter returns stays the last accepted one. */
            if (GST_STATE(self) != GST_STATE_NULL) refused = g_strdup(bad);
            GST_OBJECT_UNLOCK(self);
            if (refused != NULL) post_bad_mute(self, refused);
            g_free(refused);
            return;
        }
        g_free(self->mute);
        self->mute = g_strdup(list != NULL ? list : "");
        break;
    }
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property); GST_OBJECT_UNLOCK(self); return;
    }
    /* Raised in the same locked section as the value it announces, so apply_settings cannot see
       one without the other. */
    self->settings_changed = TRUE;
    GST_OBJECT_UNLOCK(self);
}

static void gst_quorv_dec_get_property(GObject* object, guint id, GValue* value, GParamSpec* property) {
    GstQuorvDec* self = GST_QUORV_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_LOOPS: g_value_set_uint(value, self->settings.loops); break;
    case PROP_FADE: g_value_set_int(value, self->settings.fade_ms); break;
    case PROP_CLAMP: g_value_set_boolean(value, self->settings.clamp != 0); break;
    case PROP_MUTE: g_value_set_string(value, self->mute); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property); break;
    }
    GST_OBJECT_UNLOCK(self);
}

/* Applies changed properties to the open song; called with the stream lock held. Posts a new
 * duration when the loops or the fade changed it. */
static void apply_settings(GstQuorvDec* self) {
    /* Copying the settings and clearing the flag under one lock loses no change: a setter that
       comes later raises the flag again for the next pass. The copy also lets the song be changed
       without holding the lock. */
    GST_OBJECT_LOCK(self);
    const gboolean changed = self->settings_changed;
    const quorv_plugin_settings settings = self->settings;
    self->settings_changed = FALSE;
    GST_OBJECT_UNLOCK(self);
    /* With no song the flag has been cleared for nothing, which does no harm because open_song
       raises it again before its own call. */
    if (!changed || self->song == NULL) return;
    const uint64_t before = quorv_length_pairs(self->song);
    quorv_plugin_apply(self->song, &settings);
    if (quorv_length_pairs(self->song) != before)
        gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
}

/* ---- Source pad: the task, queries and seeks ---- */

static GstTagList* song_tags(quorv_song* song) {
    static const struct {
        quorv_tag field;
        const char* tag;
    } fields[] = {
        {QUORV_TAG_TITLE, GST_TAG_TITLE},     {QUORV_TAG_GAME, GST_TAG_ALBUM},
        {QUORV_TAG_PUBLISHER, GST_TAG_ARTIST}, {QUORV_TAG_COMMENT, GST_TAG_COMMENT},
        {QUORV_TAG_EMULATOR, GST_TAG_ENCODER}, {QUORV_TAG_DUMPER, GST_TAG_ENCODED_BY},
    };
    GstTagList* tags = gst_tag_list_new_empty();
    for (gsize i = 0; i < G_N_ELEMENTS(fields); ++i) {
        const char* text = quorv_get_tag(song, fields[i].field);
        /* An absent or empty text gives no tag; GStreamer warns about empty strings in a tag list. */
        if (text != NULL && text[0] != '\0') gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, fields[i].tag, text, NULL);
    }
    /* A VGM song's system has no tag of its own; its date is written in any form. */
    const char* system = quorv_get_tag(song, QUORV_TAG_SYSTEM);
    if (system != NULL && system[0] != '\0') {
        gchar* comment = g_strdup_printf("system=%s", system);
        gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_EXTENDED_COMMENT, comment, NULL);
        g_free(comment);
    }
    int year = 0, month = 0, day = 0;
    /* The result counts the leading parts of year, month and day that could be read: "1992/11/21"
       gives 3, "1993/02/30" gives 2 because the day does not exist, "1987" gives 1 and "unknown"
       gives 0. The date built below holds just those parts, with no invented month or day. */
    const int parts = quorv_plugin_date(quorv_get_tag(song, QUORV_TAG_DATE), &year, &month, &day);
    if (parts > 0) {
        GstDateTime* date = parts == 3   ? gst_date_time_new_ymd(year, month, day)
                            : parts == 2 ? gst_date_time_new_ym(year, month)
                                         : gst_date_time_new_y(year);
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, date, NULL);
        gst_date_time_unref(date);
    }
    char codec[64];
    quorv_plugin_codec_text(song, codec, sizeof codec);
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, codec, NULL);
    gst_tag_list_set_scope(tags, GST_TAG_SCOPE_GLOBAL);
    return tags;
}

/* The events that go before the first buffer of a song or of a seek. */
static void push_stream_events(GstQuorvDec* self) {
    /* Downstream needs stream-start, caps and segment in this order, before any buffer. The pad
       keeps the stream-start it has sent, so asking the pad shows whether one is due; a seek must
       not begin a second stream. */
    GstEvent* start = gst_pad_get_sticky_event(self->srcpad, GST_EVENT_STREAM_START, 0);
    if (start != NULL) {
        gst_event_unref(start);
    } else {
        gchar* id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), NULL);
        gst_pad_push_event(self->srcpad, gst_event_new_stream_start(id));
        g_free(id);
    }
    if (!self->sent_caps) { /* the tags follow the first segment */
        GstCaps* caps = gst_static_pad_template_get_caps(&src_template);
        gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
        gst_caps_unref(caps);
    }
    if (self->need_segment) {
        GstEvent* segment = gst_event_new_segment(&self->segment);
        if (self->segment_seqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(segment, self->segment_seqnum);
        gst_pad_push_event(self->srcpad, segment);
        self->need_segment = FALSE;
    }
    /* sent_caps covers the tags too and is set after them, so one flag sends both once per song,
       on either side of the segment. */
    if (!self->sent_caps) {
        gst_pad_push_event(self->srcpad, gst_event_new_tag(song_tags(self->song)));
        self->sent_caps = TRUE;
    }
}

/* Called from within the loop when nothing is left to play. Pausing the task lets the current pass
   finish and keeps another from starting, which would send the end a second time. */
static void end_segment(GstQuorvDec* self) {
    gst_pad_pause_task(self->srcpad);
    const guint32 seqnum = self->segment_seqnum;
    /* After a segment seek the application gets a segment-done message instead of an end of
       stream, so that it can seek again without the sinks having finished. The seek's seqnum lets
       it match the answer to its request. */
    if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
        const gint64 position = (gint64)self->segment.position;
        GstMessage* message = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, position);
        GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, position);
        if (seqnum != GST_SEQNUM_INVALID) {
            gst_message_set_seqnum(message, seqnum);
            gst_event_set_seqnum(event, seqnum);
        }
        gst_element_post_message(GST_ELEMENT(self), message);
        gst_pad_push_event(self->srcpad, event);
    } else {
        GstEvent* eos = gst_event_new_eos();
        if (seqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(eos, seqnum);
        gst_pad_push_event(self->srcpad, eos);
    }
}

/* One pass of the task, run with the source pad's stream lock held. Settings come first, so a
   change is heard from the next buffer on, and pending events go out before the buffer they
   describe. */
static void gst_quorv_dec_loop(gpointer data) {
    GstQuorvDec* self = GST_QUORV_DEC(data);
    apply_settings(self);
    push_stream_events(self);

    const guint64 position = quorv_tell_pairs(self->song);
    guint64 wanted = PAIRS_PER_BUFFER;
    if (GST_CLOCK_TIME_IS_VALID(self->segment.stop)) {
        const guint64 stop = time_pair(self->segment.stop);
        /* Testing for the stop first keeps the unsigned subtraction from wrapping. With a stop at
           4.5 s, pair 198450, and the song at pair 196608, the last buffer is cut to 1842 pairs. */
        wanted = position >= stop ? 0 : MIN(wanted, stop - position);
    }
    size_t written = 0;
    GstBuffer* buffer = NULL;
    if (wanted > 0) {
        buffer = gst_buffer_new_allocate(NULL, (gsize)wanted * 4, NULL);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        quorv_render(self->song, (int16_t*)map.data, (size_t)wanted, &written);
        gst_buffer_unmap(buffer, &map);
    }
    /* Two ends meet here: the segment's stop, where no buffer was made, and the end of the song,
       where the render gave no pair and the buffer has to be released. */
    if (written == 0) {
        if (buffer != NULL) gst_buffer_unref(buffer);
        end_segment(self);
        return;
    }
    gst_buffer_set_size(buffer, (gssize)written * 4);
    GST_BUFFER_PTS(buffer) = pair_time(position);
    /* The difference of two rounded times, so that one buffer ends exactly where the next begins.
       Pairs 0 to 4096 last 92879818 ns and pairs 4096 to 8192 last 92879819; a constant duration
       would leave gaps of a nanosecond. */
    GST_BUFFER_DURATION(buffer) = pair_time(position + written) - GST_BUFFER_PTS(buffer);
    GST_BUFFER_OFFSET(buffer) = position;
    GST_BUFFER_OFFSET_END(buffer) = position + written;
    if (self->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        self->discont = FALSE;
    }
    self->segment.position = pair_time(position + written);

    const GstFlowReturn flow = gst_pad_push(self->srcpad, buffer);
    if (flow == GST_FLOW_OK) return;
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
    gst_pad_pause_task(self->srcpad);
    /* GST_FLOW_FLUSHING is the failure that passes this test by: it lies between NOT_LINKED (-1)
       and EOS (-3) and comes from a flushing seek or a shutdown, so the pause is enough and
       handle_seek starts the task again. The other failures post an error, and downstream gets an
       end of stream. */
    if (flow == GST_FLOW_EOS || flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        if (flow != GST_FLOW_EOS) GST_ELEMENT_FLOW_ERROR(self, flow);
        gst_pad_push_event(self->srcpad, gst_event_new_eos());
    }
}

/* Stops the task, moves the segment and the song under the stream lock, and starts the task again,
   whose next pass sends the new segment. Refuses formats other than time, rates that are not
   positive, and a seek before the song is open. */
static gboolean handle_seek(GstQuorvDec* self, GstEvent* event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME || rate <= 0.0 || self->song == NULL) return FALSE;
    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    const guint32 seqnum = gst_event_get_seqnum(event);

    /* The task may be blocked in a push to a full sink while it holds the stream lock. The flush
       makes that push return, so the lock below can be taken soon; without a flush the task is
       paused and the lock waits until the running push is through. */
    if (flush) {
        GstEvent* start_flush = gst_event_new_flush_start();
        gst_event_set_seqnum(start_flush, seqnum);
        gst_pad_push_event(self->srcpad, start_flush);
    } else {
        gst_pad_pause_task(self->srcpad);
    }
    GST_PAD_STREAM_LOCK(self->srcpad);
    /* Worked out on a copy, so that a refused seek leaves the playing segment as it was. */
    GstSegment segment = self->segment;
    gboolean update;
    const gboolean ok = gst_segment_do_seek(&segment, rate, format, flags, start_type, (guint64)start, stop_type,
                                            (guint64)stop, &update);
    /* Sent even when the segment was refused, since downstream would otherwise go on discarding
       data. */
    if (flush) {
        GstEvent* stop_flush = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(stop_flush, seqnum);
        gst_pad_push_event(self->srcpad, stop_flush);
    }
    if (ok) {
        const quorv_seek_mode mode = (flags & GST_SEEK_FLAG_ACCURATE) ? QUORV_SEEK_EXACT : QUORV_SEEK_FAST;
        uint64_t reached = 0;
        /* Rounding up picks the first pair at or after the target: 7.300012345 s is 321930.54
           pairs, so playback goes on from pair 321931. */
        quorv_seek_pairs(self->song, time_pair(segment.position), mode, &reached);
        GST_DEBUG_OBJECT(self, "seek to %" GST_TIME_FORMAT " reached pair %" G_GUINT64_FORMAT,
                         GST_TIME_ARGS(segment.position), (guint64)reached);
        self->segment = segment;
        self->segment_seqnum = seqnum;
        self->need_segment = TRUE;
        self->discont = TRUE;
        if (flags & GST_SEEK_FLAG_SEGMENT) {
            GstMessage* message = gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME,
                                                                (gint64)segment.position);
            gst_message_set_seqnum(message, seqnum);
            gst_element_post_message(GST_ELEMENT(self), message);
        }
    }
    /* Reached after a refused seek as well, because the task was stopped above in either case. */
    gst_pad_start_task(self->srcpad, gst_quorv_dec_loop, self, NULL);
    GST_PAD_STREAM_UNLOCK(self->srcpad);
    return ok;
}

static gboolean gst_quorv_dec_src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstQuorvDec* self = GST_QUORV_DEC(parent);
    /* gst_pad_event_default takes the event over, while a seek ends here and has to be released
       here. */
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK) return gst_pad_event_default(pad, parent, event);
    const gboolean ok = handle_seek(self, event);
    gst_event_unref(event);
    return ok;
}

static gboolean gst_quorv_dec_src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstQuorvDec* self = GST_QUORV_DEC(parent);
    GstFormat format;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        gst_query_parse_duration(query, &format, NULL);
        if (format != GST_FORMAT_TIME) break;
        GST_OBJECT_LOCK(self);
        /* Queries come from other threads. close_song clears the pointer under this lock before it
           closes the song, so the song stays open while it is read here. */
        const uint64_t pairs = self->song != NULL ? quorv_length_pairs(self->song) : QUORV_ENDLESS;
        GST_OBJECT_UNLOCK(self);
        if (pairs == QUORV_ENDLESS) return FALSE;
        gst_query_set_duration(query, GST_FORMAT_TIME, (gint64)pair_time(pairs));
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        gst_query_parse_position(query, &format, NULL);
        if (format != GST_FORMAT_TIME) break;
        GST_OBJECT_LOCK(self);
        const gboolean open = self->song != NULL;
        const uint64_t pairs = open ? quorv_tell_pairs(self->song) : 0;
        GST_OBJECT_UNLOCK(self);
        if (!open) return FALSE;
        gst_query_set_position(query, GST_FORMAT_TIME, (gint64)pair_time(pairs));
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
        if (format != GST_FORMAT_TIME) break;
        GST_OBJECT_LOCK(self);
        const gboolean open = self->song != NULL;
        const uint64_t pairs = open ? quorv_length_pairs(self->song) : QUORV_ENDLESS;
        GST_OBJECT_UNLOCK(self);
        /* An open song can be sought in even if it is endless; -1 then tells that the end is
           unknown. */
        gst_query_set_seeking(query, GST_FORMAT_TIME, open, 0,
                              pairs == QUORV_ENDLESS ? -1 : (gint64)pair_time(pairs));
        return TRUE;
    }
    default: break;
    }
    return gst_pad_query_default(pad, parent, query);
}

/* Activation starts nothing, as there is no song yet; open_song starts the task. Deactivation
   stops the task and waits for it, which close_song relies on when it runs after the pads are
   down. */
static gboolean gst_quorv_dec_src_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
    (void)parent;
    if (mode != GST_PAD_MODE_PUSH) return FALSE;
    return active ? TRUE : gst_pad_stop_task(pad);
}

/* ---- Sink pad: collecting the file, opening it at its end ---- */

static void post_too_large(GstQuorvDec* self) {
    self->too_large = TRUE;
    gst_adapter_clear(self->adapter);
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The song is larger than %u MiB, the most this element reads.",
                                             (unsigned)(QUORV_PLUGIN_MAX_FILE_BYTES >> 20)),
                      (NULL));
}

/* Owns the buffer: each path either releases it or gives it to the adapter. */
static GstFlowReturn gst_quorv_dec_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    (void)pad;
    GstQuorvDec* self = GST_QUORV_DEC(parent);
    if (self->song != NULL) {
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    if (!self->size_checked) {
        /* Refuse a file past the cap before reading it, when upstream knows its size. */
        gint64 bytes = -1;
        self->size_checked = TRUE;
        /* Asked once, at the first buffer. If upstream cannot tell its size, bytes stays -1 and
           the running total below does the limiting. */
        if (gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &bytes) &&
            bytes > (gint64)QUORV_PLUGIN_MAX_FILE_BYTES) {
            gst_buffer_unref(buffer);
            post_too_large(self);
            return GST_FLOW_ERROR;
        }
    }
    /* Tested with the new buffer counted in, so the adapter does not grow past the cap; a song of
       exactly the cap's size still passes. */
    if (gst_adapter_available(self->adapter) + gst_buffer_get_size(buffer) > QUORV_PLUGIN_MAX_FILE_BYTES) {
        gst_buffer_unref(buffer);
        post_too_large(self);
        return GST_FLOW_ERROR;
    }
    gst_adapter_push(self->adapter, buffer);
    return GST_FLOW_OK;
}

/* Upstream has ended: the whole song is here. */
static gboolean open_song(GstQuorvDec* self) {
    const gsize size = gst_adapter_available(self->adapter);
    /* An adapter cannot map zero bytes, so an empty stream is handed to the library as a valid
       pointer with size 0 and fails there like any other bad song. */
    static const guint8 nothing[1] = {0};
    const guint8* data = size > 0 ? gst_adapter_map(self->adapter, size) : nothing;
    quorv_song* song = NULL;
    const quorv_status status = quorv_open_memory(data, size, &song);
    if (size > 0) gst_adapter_unmap(self->adapter);
    gst_adapter_clear(self->adapter);
    if (status != QUORV_OK) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", quorv_open_error_text()), (NULL));
        return FALSE;
    }
    /* Stream lock before object lock, the order in which the loop takes them; the reverse could
       deadlock. The object lock is released before apply_settings, which takes it itself. */
    GST_PAD_STREAM_LOCK(self->srcpad);
    GST_OBJECT_LOCK(self);
    self->song = song;
    /* Forces the first apply, so that values set before the song existed reach it. */
    self->settings_changed = TRUE;
    GST_OBJECT_UNLOCK(self);
    apply_settings(self);
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->segment_seqnum = GST_SEQNUM_INVALID;
    self->need_segment = TRUE;
    self->discont = TRUE;
    /* The end of the stream may come while the element shuts down: a task started on a source
     * pad already deactivated would never be stopped. */
    const gboolean started =
        gst_pad_is_active(self->srcpad) && gst_pad_start_task(self->srcpad, gst_quorv_dec_loop, self, NULL);
    GST_PAD_STREAM_UNLOCK(self->srcpad);
    return started;
}

static gboolean gst_quorv_dec_sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstQuorvDec* self = GST_QUORV_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        /* A source that stops on the refusal of a file past the cap still ends its stream: the
         * bytes collected until then are no song. */
        gst_event_unref(event);
        /* The event is not passed on, because the bytes end long before the music does;
           end_segment sends the source pad's own end. A second end with the song already open
           counts as handled, and one after a refusal returns FALSE without opening anything. */
        return self->song != NULL || (!self->too_large && open_song(self));
    case GST_EVENT_CAPS:    /* the source pad has caps of its own */
    case GST_EVENT_SEGMENT: /* upstream's byte segment means nothing downstream */
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_FLUSH_STOP:
        /* Upstream starts over after a flush, so bytes gathered before it would be mixed with the
           new ones. */
        if (self->song == NULL) gst_adapter_clear(self->adapter);
        break;
    default: break;
    }
    return gst_pad_event_default(pad, parent, event);
}

/* ---- The element ---- */

static void close_song(GstQuorvDec* self) {
    GST_OBJECT_LOCK(self);
    quorv_song* song = self->song;
    self->song = NULL;
    GST_OBJECT_UNLOCK(self);
    quorv_close(song);
    gst_adapter_clear(self->adapter);
    self->size_checked = FALSE;
    self->too_large = FALSE;
    self->sent_caps = FALSE;
}

static GstStateChangeReturn gst_quorv_dec_change_state(GstElement* element, GstStateChange transition) {
    GstQuorvDec* self = GST_QUORV_DEC(element);
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        GST_OBJECT_LOCK(self);
        gchar* bad = g_strdup(self->bad_mute);
        GST_OBJECT_UNLOCK(self);
        if (bad != NULL) {
            post_bad_mute(self, bad);
            g_free(bad);
            return GST_STATE_CHANGE_FAILURE;
        }
    }
    /* Before the parent's change, which activates the pads: data could arrive from then on, and a
       reset after it would throw that away. */
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) close_song(self);
    const GstStateChangeReturn result = GST_ELEMENT_CLASS(gst_quorv_dec_parent_class)->change_state(element, transition);
    /* After the parent's change, which deactivates the pads and so stops the task that renders
       from the song. */
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) close_song(self);
    return result;
}

static void gst_quorv_dec_finalize(GObject* object) {
    GstQuorvDec* self = GST_QUORV_DEC(object);
    quorv_close(self->song);
    g_object_unref(self->adapter);
    g_free(self->mute);
    g_free(self->bad_mute);
    G_OBJECT_CLASS(gst_quorv_dec_parent_class)->finalize(object);
}

static void gst_quorv_dec_class_init(GstQuorvDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(quorv_dec_debug, "quorvdec", 0, "GYM and VGM song decoder");

    object_class->set_property = gst_quorv_dec_set_property;
    object_class->get_property = gst_quorv_dec_get_property;
    object_class->finalize = gst_quorv_dec_finalize;
    const GParamFlags flags = (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    /* GObject does not set these defaults on the instance; the values in force come from
       quorv_plugin_default_settings in the init function, so the two have to agree. */
    g_object_class_install_property(
        object_class, PROP_LOOPS,
        g_param_spec_uint("loops", "Loops",
                          "Times a looped song plays its loop section in full before it fades out (0: without end)",
                          0, G_MAXUINT32, 2, flags));
    g_object_class_install_property(
        object_class, PROP_FADE,
        g_param_spec_int("fade", "Fade",
                         "Fade-out after the last loop, in ms (-1: the player's own 10 s fade; 0: none)", -1,
                         G_MAXINT32, QUORV_FADE_MODULE, flags));
    g_object_class_install_property(
        object_class, PROP_MUTE,
        g_param_spec_string(
            "mute", "Mute",
            "Voices and chips left out of the mix, comma separated: fm1..fm6, dac, psg1..psg3, "
            "noise, opll1..opll9, bd, sd, tom, cym, hh, or the chips fm, psg, opll; a name "
            "that is neither is an error",
            "", flags));
    g_object_class_install_property(
        object_class, PROP_CLAMP,
        g_param_spec_boolean("clamp", "Clamp",
                             "Saturate where the chips are summed into 16 bits (off: wrap around as the "
                             "original module does)",
                             TRUE, flags));

    element_class->change_state = gst_quorv_dec_change_state;
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "GYM and VGM song decoder", "Codec/Decoder/Audio",
                                          "Plays GYM and VGM music logs (YM2612, SN76489 and YM2413 register "
                                          "streams; VGZ is VGM compressed with gzip)",
                                          "quorv developers");
}

static void gst_quorv_dec_init(GstQuorvDec* self) {
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, gst_quorv_dec_chain);
    gst_pad_set_event_function(self->sinkpad, gst_quorv_dec_sink_event);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(self->srcpad, gst_quorv_dec_src_event);
    gst_pad_set_query_function(self->srcpad, gst_quorv_dec_src_query);
    gst_pad_set_activatemode_function(self->srcpad, gst_quorv_dec_src_activate_mode);
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    self->adapter = gst_adapter_new();
    quorv_plugin_default_settings(&self->settings);
    self->mute = g_strdup("");
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->segment_seqnum = GST_SEQNUM_INVALID;
}
