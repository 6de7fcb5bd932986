/* The GStreamer plug-in "quorv": the quorvdec element and a typefinder for GYM songs.
 *
 * gst-plugins-base already has a typefinder named audio/x-gym that knows the GYMX magic only, and
 * a second typefinder of that name would be dropped, so ours has a name of its own and suggests
 * the same caps. Whether the bytes are a song is the library's answer (quorv_probe).
 */
#include "GstQuorvDec.h"

static void quorv_type_find(GstTypeFind* find, gpointer user_data) {
    (void)user_data;
    /* The probe's bytes, or all of a shorter stream: of unknown length, as many as it holds. */
    const guint64 length = gst_type_find_get_length(find);
    guint size = QUORV_PROBE_BYTES;
    if (length > 0 && length < size) size = (guint)length;
    const guint8* data = NULL;
    for (; size >= 4 && (data = gst_type_find_peek(find, 0, size)) == NULL; size /= 2) {
    }
    if (data == NULL) return;
    quorv_form form = QUORV_FORM_PLAIN;
    const quorv_status status = quorv_probe(data, size, &form);
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    if (status == QUORV_OK && form != QUORV_FORM_PLAIN) {
        probability = GST_TYPE_FIND_MAXIMUM;
    } else if (status == QUORV_OK) {
        probability = size >= 64 ? GST_TYPE_FIND_NEARLY_CERTAIN : GST_TYPE_FIND_LIKELY;
    } else if (status == QUORV_ERR_TRUNCATED_HEADER) {
        probability = GST_TYPE_FIND_LIKELY; /* a GYMX file cut short: the decoder says so */
    }
    if (probability == GST_TYPE_FIND_NONE) return;
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-gym");
    gst_type_find_suggest(find, probability, caps);
    gst_caps_unref(caps);
}

/* No licence has been chosen for quorv yet, so all rights are reserved: GStreamer's name for that. */
#define QUORV_GST_LICENSE "Proprietary"

static gboolean plugin_init(GstPlugin* plugin) {
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-gym");
    /* Above PRIMARY: other decoders claim audio/x-gym too. */
    const gboolean ok = gst_element_register(plugin, "quorvdec", GST_RANK_PRIMARY + 10, GST_TYPE_QUORV_DEC) &&
                        gst_type_find_register(plugin, "quorv/gym", GST_RANK_PRIMARY, quorv_type_find, "gym", caps,
                                               NULL, NULL);
    gst_caps_unref(caps);
    return ok;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quorv, "GYM songs (YM2612, SN76489, YM2413) through quorv",
                  plugin_init, QUORV_VERSION_STRING, QUORV_GST_LICENSE, "quorv", "Unknown package origin")
