/* The GStreamer plug-in "quorv": the quorvdec element and typefinders for GYM and VGM songs.
 *
 * gst-plugins-base already has typefinders named audio/x-gym (the GYMX magic only) and
 * audio/x-vgm (no look inside gzip data, which its gzip typefinder names application/x-gzip), and
 * a second typefinder of either name would be dropped, so ours have names of their own and
 * suggest the same caps. Whether the bytes are a GYM song is the library's answer (quorv_probe);
 * a VGM song is its ident, or gzip data that inflates to it (a VGZ song), at the maximum
 * probability, above the gzip typefinder's.
 */
#include "GstQuorvDec.h"

/* The probe's bytes, or all of a shorter stream: of unknown length, as many as it holds. */
static const guint8* peek_head(GstTypeFind* find, guint* size) {
    const guint64 length = gst_type_find_get_length(find);
    *size = QUORV_PROBE_BYTES;
    if (length > 0 && length < *size) *size = (guint)length;
    const guint8* data = NULL;
    for (; *size >= 4 && (data = gst_type_find_peek(find, 0, *size)) == NULL; *size /= 2) {
    }
    return data;
}

static void suggest(GstTypeFind* find, GstTypeFindProbability probability, const char* media_type) {
    GstCaps* caps = gst_caps_new_empty_simple(media_type);
    gst_type_find_suggest(find, probability, caps);
    gst_caps_unref(caps);
}

static void quorv_gym_type_find(GstTypeFind* find, gpointer user_data) {
    (void)user_data;
    guint size = 0;
    const guint8* data = peek_head(find, &size);
    quorv_status status;
    quorv_form form;
    if (data == NULL || !quorv_plugin_is_gym(data, size, &status, &form)) return;
    GstTypeFindProbability probability =
        GST_TYPE_FIND_LIKELY; /* a GYMX file cut short: the decoder says so */
    if (status == QUORV_OK && form != QUORV_FORM_PLAIN)
        probability = GST_TYPE_FIND_MAXIMUM;
    else if (status == QUORV_OK && size >= 64)
        probability = GST_TYPE_FIND_NEARLY_CERTAIN;
    suggest(find, probability, "audio/x-gym");
}

static void quorv_vgm_type_find(GstTypeFind* find, gpointer user_data) {
    (void)user_data;
    guint size = 0;
    const guint8* data = peek_head(find, &size);
    if (data != NULL && quorv_plugin_is_vgm(data, size)) suggest(find, GST_TYPE_FIND_MAXIMUM, "audio/x-vgm");
}

/* No licence has been chosen for quorv yet, so all rights are reserved: GStreamer's name for that. */
#define QUORV_GST_LICENSE "Proprietary"

static gboolean plugin_init(GstPlugin* plugin) {
    GstCaps* gym = gst_caps_new_empty_simple("audio/x-gym");
    GstCaps* vgm = gst_caps_new_empty_simple("audio/x-vgm");
    /* Above PRIMARY: other decoders claim audio/x-gym and audio/x-vgm at PRIMARY. */
    const gboolean ok = gst_element_register(plugin, "quorvdec", GST_RANK_PRIMARY + 10, GST_TYPE_QUORV_DEC) &&
                        gst_type_find_register(plugin, "quorv/gym", GST_RANK_PRIMARY, quorv_gym_type_find,
                                               "gym", gym, NULL, NULL) &&
                        gst_type_find_register(plugin, "quorv/vgm", GST_RANK_PRIMARY, quorv_vgm_type_find,
                                               "vgm,vgz", vgm, NULL, NULL);
    gst_caps_unref(gym);
    gst_caps_unref(vgm);
    return ok;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quorv,
                  "GYM and VGM songs (YM2612, SN76489, YM2413) through quorv", plugin_init,
                  QUORV_VERSION_STRING, QUORV_GST_LICENSE, "quorv", "Unknown package origin")
