/* The GStreamer plug-in "quorv": the quorvdec element and a typefinder for GYM songs.
 *
 * gst-plugins-base already has a typefinder named audio/x-gym that knows the GYMX magic only, and
 * a second typefinder of that name would be dropped, so ours has a name of its own and suggests
 * the same caps. Plain songs have no magic: the first KiB must parse as commands.
 */
#include "GstQuorvDec.h"

static void quorv_type_find(GstTypeFind* find, gpointer user_data) {
    (void)user_data;
    const guint64 length = gst_type_find_get_length(find);
    guint size = QUORV_PLUGIN_PROBE_BYTES;
    if (length > 0 && length < size) size = (guint)length;
    const guint8* data = gst_type_find_peek(find, 0, size);
    if (data == NULL) {
        /* Length unknown and shorter than a KiB: only the magic can be looked for. */
        size = 4;
        data = gst_type_find_peek(find, 0, size);
        if (data == NULL) return;
        if (quorv_plugin_probe(data, size) != QUORV_PROBE_GYMX) return;
    }
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-gym");
    switch (quorv_plugin_probe(data, size)) {
    case QUORV_PROBE_GYMX: gst_type_find_suggest(find, GST_TYPE_FIND_MAXIMUM, caps); break;
    case QUORV_PROBE_STREAM:
        gst_type_find_suggest(find, size >= 64 ? GST_TYPE_FIND_NEARLY_CERTAIN : GST_TYPE_FIND_LIKELY, caps);
        break;
    case QUORV_PROBE_NO: break;
    }
    gst_caps_unref(caps);
}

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
                  plugin_init, QUORV_VERSION_STRING, GST_LICENSE_UNKNOWN, "quorv", "Unknown package origin")
