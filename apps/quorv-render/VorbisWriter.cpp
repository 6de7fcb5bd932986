/*
 * Encodes interleaved stereo floats as Ogg Vorbis and passes the bytes to a sink. open() writes
 * the headers, write() feeds samples and finish() ends the stream; after the first sink failure
 * ok_ stays false and nothing more is sent.
 */
#include "quorv-render/VorbisWriter.hpp"

#include <vorbis/vorbisenc.h>

namespace quorv {

namespace {

constexpr float kQuality = 0.4f;
// Each writer makes a single logical stream, so a fixed serial number cannot clash within it.
constexpr int kSerial = 1;

}  // namespace

// libvorbis keeps pointers between these structs, so they live on the heap and do not move. The
// flags tell the destructor how far open() got.
struct VorbisWriter::State {
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    bool analysing = false;
    bool streaming = false;
    bool finished = false;
};

VorbisWriter::VorbisWriter(Sink sink) : state_(std::make_unique<State>()), sink_(std::move(sink)) {}

// Clears in reverse order of setup: the block and dsp state still refer to info, which goes last.
VorbisWriter::~VorbisWriter() {
    State& s = *state_;
    if (s.streaming) ogg_stream_clear(&s.stream);
    if (s.analysing) {
        vorbis_block_clear(&s.block);
        vorbis_dsp_clear(&s.dsp);
    }
    vorbis_comment_clear(&s.comment);
    vorbis_info_clear(&s.info);
}

std::unique_ptr<VorbisWriter> VorbisWriter::open(
    long rate, const std::vector<std::pair<std::string, std::string>>& comments, Sink sink) {
    std::unique_ptr<VorbisWriter> writer(new VorbisWriter(std::move(sink)));
    State& s = *writer->state_;
    vorbis_info_init(&s.info);
    vorbis_comment_init(&s.comment);
    if (vorbis_encode_init_vbr(&s.info, 2, rate, kQuality) != 0) {
        return nullptr;
    }
    for (const auto& [name, value] : comments) {
        if (!value.empty()) vorbis_comment_add_tag(&s.comment, name.c_str(), value.c_str());
    }
    vorbis_analysis_init(&s.dsp, &s.info);
    vorbis_block_init(&s.dsp, &s.block);
    s.analysing = true;
    ogg_stream_init(&s.stream, kSerial);
    s.streaming = true;

    ogg_packet identification{};
    ogg_packet tags{};
    ogg_packet books{};
    vorbis_analysis_headerout(&s.dsp, &s.comment, &identification, &tags, &books);
    ogg_stream_packetin(&s.stream, &identification);
    ogg_stream_packetin(&s.stream, &tags);
    ogg_stream_packetin(&s.stream, &books);
    // The headers end their pages, so that the audio begins on a page of its own.
    writer->putPages(true);
    return writer;
}

// Without flush only full pages leave; with it, a partly filled one does too.
bool VorbisWriter::putPages(bool flush) {
    State& s = *state_;
    ogg_page page{};
    while (ok_ && (flush ? ogg_stream_flush(&s.stream, &page) : ogg_stream_pageout(&s.stream, &page)) != 0) {
        ok_ = sink_(page.header, static_cast<size_t>(page.header_len)) &&
              sink_(page.body, static_cast<size_t>(page.body_len));
    }
    return ok_;
}

// Moves finished blocks through the bitrate manager into packets and pages, until the encoder
// needs more input.
bool VorbisWriter::drain() {
    State& s = *state_;
    while (ok_ && vorbis_analysis_blockout(&s.dsp, &s.block) == 1) {
        vorbis_analysis(&s.block, nullptr);
        vorbis_bitrate_addblock(&s.block);
        ogg_packet packet{};
        while (ok_ && vorbis_bitrate_flushpacket(&s.dsp, &packet) == 1) {
            ogg_stream_packetin(&s.stream, &packet);
            putPages(false);
        }
    }
    return ok_;
}

bool VorbisWriter::write(const float* samples, size_t pairs) {
    // Zero pairs must not reach vorbis_analysis_wrote, which takes 0 as the end of the stream.
    if (!ok_ || pairs == 0) return ok_;
    State& s = *state_;
    float** channels = vorbis_analysis_buffer(&s.dsp, static_cast<int>(pairs));
    for (size_t i = 0; i < pairs; ++i) {
        channels[0][i] = samples[2 * i];
        channels[1][i] = samples[2 * i + 1];
    }
    vorbis_analysis_wrote(&s.dsp, static_cast<int>(pairs));
    return drain();
}

// May be called again: later calls only return the first result. The 0 below makes the encoder
// release its last blocks, which drain() collects before the last page is flushed.
bool VorbisWriter::finish() {
    State& s = *state_;
    if (s.finished) return ok_;
    s.finished = true;
    if (!ok_) return false;
    vorbis_analysis_wrote(&s.dsp, 0);
    return drain() && putPages(true);
}

}  // namespace quorv
