/*
 * Drives a libFLAC stream encoder whose output goes to the three Io callbacks. open fills the
 * comment block and starts the stream, write feeds it interleaved samples, and finish ends it
 * once. The free functions at the top translate between libFLAC's C callbacks and Io, with the
 * address of the writer's own io_ as user data. State owns both libFLAC objects, and the
 * destructor frees them whether or not finish ran.
 */
#include "quorv-render/FlacWriter.hpp"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

namespace quorv {

namespace {

constexpr unsigned kCompressionLevel = 5;

FLAC__StreamEncoderWriteStatus writeBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t, uint32_t, void* user) {
    const auto& io = *static_cast<const FlacWriter::Io*>(user);
    // A false from Io becomes a fatal error, which makes the encoder stop and the call in progress
    // report failure.
    return io.write(buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                   : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus seekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* user) {
    const auto& io = *static_cast<const FlacWriter::Io*>(user);
    // UNSUPPORTED rather than ERROR: libFLAC then simply leaves the stream info alone, where ERROR
    // would put the encoder in a failed state.
    return io.seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                           : FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
}

FLAC__StreamEncoderTellStatus tellWhere(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* user) {
    const auto& io = *static_cast<const FlacWriter::Io*>(user);
    uint64_t at = 0;
    if (!io.tell(&at)) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    *offset = at;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

struct FlacWriter::State {
    FLAC__StreamEncoder* encoder = nullptr;
    FLAC__StreamMetadata* comments = nullptr;  // the encoder reads it until it is finished
    bool finished = false;
};

FlacWriter::FlacWriter(Io io) : state_(std::make_unique<State>()), io_(std::move(io)) {}

FlacWriter::~FlacWriter() {
    // Deleting an unfinished encoder finishes it: its last bytes go to an output being dropped.
    if (state_->encoder != nullptr) FLAC__stream_encoder_delete(state_->encoder);
    // Freed after the encoder, because deleting an unfinished encoder may still need this block.
    if (state_->comments != nullptr) FLAC__metadata_object_delete(state_->comments);
}

std::unique_ptr<FlacWriter> FlacWriter::open(uint32_t rate, int bits,
                                             const std::vector<std::pair<std::string, std::string>>& comments,
                                             Io io) {
    // From here on each early return destroys the writer, which frees whatever has been created so
    // far.
    std::unique_ptr<FlacWriter> writer(new FlacWriter(std::move(io)));
    State& s = *writer->state_;
    s.encoder = FLAC__stream_encoder_new();
    s.comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (s.encoder == nullptr || s.comments == nullptr) return nullptr;
    for (const auto& [name, value] : comments) {
        if (value.empty()) continue;
        FLAC__StreamMetadata_VorbisComment_Entry entry{};
        // The entry's memory is allocated here. The append's last argument (copy = false) hands it
        // over to the comment block, so it is not freed separately.
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(),
                                                                            value.c_str()) ||
            !FLAC__metadata_object_vorbiscomment_append_comment(s.comments, entry, false)) {
            return nullptr;
        }
    }
    FLAC__StreamEncoder* e = s.encoder;
    const bool set = FLAC__stream_encoder_set_channels(e, 2) &&
                     FLAC__stream_encoder_set_bits_per_sample(e, static_cast<uint32_t>(bits)) &&
                     FLAC__stream_encoder_set_sample_rate(e, rate) &&
                     FLAC__stream_encoder_set_compression_level(e, kCompressionLevel) &&
                     FLAC__stream_encoder_set_metadata(e, &s.comments, 1);
    // Starting the stream already writes through io_, so io_ must be in its final place: the
    // writer is on the heap, and its address stays the same when the unique_ptr is returned.
    if (!set || FLAC__stream_encoder_init_stream(e, writeBytes, seekTo, tellWhere, nullptr, &writer->io_) !=
                    FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        return nullptr;
    }
    return writer;
}

// samples holds 2 * pairs values. An empty block succeeds without reaching the encoder.
bool FlacWriter::write(const int32_t* samples, size_t pairs) {
    return pairs == 0 ||
           FLAC__stream_encoder_process_interleaved(state_->encoder, samples, static_cast<uint32_t>(pairs));
}

// A second call returns false and leaves the encoder alone.
bool FlacWriter::finish() {
    if (state_->finished) return false;
    state_->finished = true;
    return FLAC__stream_encoder_finish(state_->encoder);
}

}  // namespace quorv
