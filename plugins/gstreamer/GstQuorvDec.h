/* quorvdec: a GStreamer element that takes a whole GYM or VGM song on its sink pad (audio/x-gym,
 * audio/x-vgm: a VGM file plain or gzip-compressed as a VGZ file), opens it through the public C
 * API when upstream ends, and pushes 44,100 Hz stereo S16 PCM in the host's byte order from a
 * task on its source pad, with timestamps, tags, the exact duration and seeks (accurate seeks
 * synthesise up to the target, the others replay the register writes).
 */
#ifndef QUORV_GST_QUORV_DEC_H
#define QUORV_GST_QUORV_DEC_H

#include "PluginSupport.h"

#include <gst/base/gstadapter.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_QUORV_DEC (gst_quorv_dec_get_type())
G_DECLARE_FINAL_TYPE(GstQuorvDec, gst_quorv_dec, GST, QUORV_DEC, GstElement)

struct _GstQuorvDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;

    /* The song's bytes as they arrive; the streaming thread of the sink pad owns it. */
    GstAdapter* adapter;
    gboolean size_checked;
    gboolean too_large; /* refused as larger than the cap: the end of the stream opens nothing */

    /* Properties, under the object lock; settings_changed tells the task to apply them. */
    quorv_plugin_settings settings;
    gchar* mute;
    gchar* bad_mute; /* the unknown name of a refused mute list, until a good one replaces it */
    gboolean settings_changed;

    /* Playback state, under the source pad's stream lock (the task holds it while it runs). */
    quorv_song* song;
    GstSegment segment;
    guint32 segment_seqnum;
    gboolean need_segment;
    gboolean sent_caps;
    gboolean discont;
};

G_END_DECLS

#endif
