/*
 * Builds a VGM file in memory. Calls append encoded commands to one byte buffer and add their
 * waits to a running sample count, while header settings, the loop point and the tag texts are
 * kept aside. Nothing is laid out until bytes() is called: it sizes the header for the version,
 * works out the offsets and counts, joins header, commands and GD3 block, and applies the header
 * overrides last. The order of command calls is therefore the order in the song, but header
 * settings may come at any time before bytes().
 */
#include "vgm/VgmWriter.hpp"

#include <zlib.h>

#include <algorithm>

#include "vgm/VgmFormat.hpp"

namespace quorv {

namespace {

// Appends the value low byte first, whatever the host's byte order.
void putWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Overwrites four bytes that must already exist: `at + 4` may not pass the end of `out`.
void setWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// UTF-8 to UTF-16LE, with its terminator.
void putUtf16(std::vector<uint8_t>& out, const std::string& text) {
    auto unit = [&](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t length = 1;
        // The lead byte gives the sequence's length and its own top bits; each following byte adds
        // six more. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        if (c >= 0xF0) {
            code = c & 0x07u, length = 4;
        } else if (c >= 0xE0) {
            code = c & 0x0Fu, length = 3;
        } else if (c >= 0xC0) {
            code = c & 0x1Fu, length = 2;
        }
        for (size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        i += length;
        // Code points past 16 bits take a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
        // gives D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
    }
    unit(0);
}

// GYM's command bytes, as GYM songs stand.
constexpr uint8_t kGymFrameEnd = 0x00, kGymFm0 = 0x01, kGymFm1 = 0x02, kGymPsg = 0x03, kGymStereo = 0x04,
                  kGymOpllAddress = 0x05, kGymOpllData = 0x06;

}  // namespace

// These two chips are declared unless the caller sets their clock to 0, which bytes() leaves out
// of the header.
VgmWriter::VgmWriter() {
    clocks_[static_cast<int>(VgmChip::Sn76489)] = 3579545;
    clocks_[static_cast<int>(VgmChip::Ym2612)] = 7670453;
}

VgmWriter& VgmWriter::version(uint32_t bcd) {
    version_ = bcd;
    return *this;
}

VgmWriter& VgmWriter::clock(int chip, uint32_t word) {
    clocks_[chip] = word;
    return *this;
}

VgmWriter& VgmWriter::noise(uint16_t mask, uint8_t width, uint8_t flags) {
    noiseMask_ = mask;
    noiseWidth_ = width;
    psgFlags_ = flags;
    return *this;
}

VgmWriter& VgmWriter::headerByte(uint32_t offset, uint8_t value) {
    headerBytes_.emplace_back(offset, value);
    return *this;
}

// Stored as four single-byte overrides, low byte first, so a later override of one of those bytes
// wins.
VgmWriter& VgmWriter::headerWord(uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) headerByte(offset + i, static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

// `samples` is taken at its word: a wait command passed with the default 0 plays but is missing
// from the header's totals.
VgmWriter& VgmWriter::raw(std::initializer_list<uint8_t> bytes, uint64_t samples) {
    commands_.insert(commands_.end(), bytes.begin(), bytes.end());
    samples_ += samples;
    return *this;
}

VgmWriter& VgmWriter::raw(const std::vector<uint8_t>& bytes, uint64_t samples) {
    commands_.insert(commands_.end(), bytes.begin(), bytes.end());
    samples_ += samples;
    return *this;
}

// Each pass tries the one-command forms first, then takes off up to 65535 samples, so a remainder
// can still use a short form: 66270 becomes a 0x61 of 65535 and a 0x62. A wait of 0 writes
// nothing.
VgmWriter& VgmWriter::wait(uint64_t samples) {
    while (samples != 0) {
        if (samples == kVgmFrameNtsc) {
            raw({kVgmWaitNtsc}, samples);
            break;
        }
        if (samples == kVgmFramePal) {
            raw({kVgmWaitPal}, samples);
            break;
        }
        if (samples <= 16) {
            // The short form holds the wait less one: 1 sample is 0x70 and 16 are 0x7F.
            raw({static_cast<uint8_t>(kVgmShortWait + samples - 1)}, samples);
            break;
        }
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(samples, 0xFFFF));
        raw({kVgmWait, static_cast<uint8_t>(piece), static_cast<uint8_t>(piece >> 8)}, piece);
        samples -= piece;
    }
    return *this;
}

VgmWriter& VgmWriter::pcmSeek(uint32_t offset) {
    raw({kVgmPcmSeek});
    putWord(commands_, offset);
    return *this;
}

VgmWriter& VgmWriter::dataBlock(uint8_t type, const std::vector<uint8_t>& data) {
    // The kVgmEnd here is a fixed part of the data block command and does not end the song; the
    // type and the 32-bit size follow it.
    raw({kVgmDataBlock, kVgmEnd, type});
    putWord(commands_, static_cast<uint32_t>(data.size()));
    return raw(data);
}

VgmWriter& VgmWriter::streamSetup(uint8_t stream, uint8_t chip, uint8_t port, uint8_t reg) {
    return raw({kVgmStreamSetup, stream, chip, port, reg});
}

VgmWriter& VgmWriter::streamData(uint8_t stream, uint8_t bank, uint8_t step, uint8_t base) {
    return raw({kVgmStreamData, stream, bank, step, base});
}

VgmWriter& VgmWriter::streamFrequency(uint8_t stream, uint32_t frequency) {
    raw({kVgmStreamFrequency, stream});
    putWord(commands_, frequency);
    return *this;
}

// The one-byte mode sits between the two 32-bit operands, so the order of these appends is the
// command's layout.
VgmWriter& VgmWriter::streamStart(uint8_t stream, uint32_t offset, uint8_t mode, uint32_t length) {
    raw({kVgmStreamStart, stream});
    putWord(commands_, offset);
    commands_.push_back(mode);
    putWord(commands_, length);
    return *this;
}

VgmWriter& VgmWriter::streamFastStart(uint8_t stream, uint16_t block, uint8_t flags) {
    return raw(
        {kVgmStreamFastStart, stream, static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8), flags});
}

// Notes the place in the command buffer, not in the file, since the header's size depends on a
// version that may still change. A second call moves the loop.
VgmWriter& VgmWriter::loopHere() {
    looped_ = true;
    loopAt_ = commands_.size();
    loopSample_ = samples_;
    return *this;
}

// Even an empty list asks for a block, which then holds empty texts.
VgmWriter& VgmWriter::gd3(std::initializer_list<std::string> texts) {
    hasGd3_ = true;
    gd3_.assign(texts.begin(), texts.end());
    return *this;
}

VgmWriter& VgmWriter::gymStream(const uint8_t* stream, size_t size, uint32_t loopFrame) {
    uint32_t frames = 0;
    uint8_t opllAddress = 0;
    for (size_t p = 0; p < size;) {
        const uint8_t command = stream[p];
        const size_t length = command == kGymFm0 || command == kGymFm1 ? 3 : command == kGymFrameEnd ? 1 : 2;
        // An unknown command or one cut off by the stream's end stops the conversion; what was
        // converted so far stays.
        if (command > kGymOpllData || size - p < length) {
            break;
        }
        switch (command) {
        case kGymFrameEnd:
            wait(kVgmFrameNtsc);
            // The count goes up after the frame's wait, so loopFrame 2 marks the loop after two
            // waits, at the start of the third frame. The count is at least 1 here, which is why 0
            // means no loop.
            if (++frames == loopFrame) loopHere();
            break;
        case kGymFm0:
            fm0(stream[p + 1], stream[p + 2]);
            break;
        case kGymFm1:
            fm1(stream[p + 1], stream[p + 2]);
            break;
        case kGymPsg:
            psg(stream[p + 1]);
            break;
        case kGymStereo:
            psgStereo(stream[p + 1]);
            break;
        case kGymOpllAddress:
            // Writes nothing yet: the address is kept and joined to each data byte that follows,
            // until another address replaces it.
            opllAddress = stream[p + 1];
            break;
        case kGymOpllData:
            opll(opllAddress, stream[p + 1]);
            break;
        default:
            break;
        }
        p += length;
    }
    return *this;
}

// Leaves the writer unchanged, so more commands can be added and bytes() called again.
std::vector<uint8_t> VgmWriter::bytes() const {
    const uint32_t headerSize = version_ >= 0x151 ? kVgmHeaderBytes : kVgmDefaultCommandStart;
    std::vector<uint8_t> out(headerSize, 0);
    setWord(out, 0, kVgmMagic);
    setWord(out, kVgmVersion, version_);
    for (int chip = 0; chip < kVgmChipKinds; ++chip) {
        const VgmChipField& field = vgmChipFieldTable[chip];
        // A clock field beyond a short header is skipped; writing it would run past the header's
        // bytes.
        if (clocks_[chip] != 0 && field.offset + 4 <= headerSize) setWord(out, field.offset, clocks_[chip]);
    }
    if (version_ >= 0x110) {
        out[kVgmNoiseMask] = static_cast<uint8_t>(noiseMask_);
        out[kVgmNoiseMask + 1] = static_cast<uint8_t>(noiseMask_ >> 8);
        out[kVgmNoiseWidth] = noiseWidth_;
    }
    if (version_ >= 0x151) out[kVgmSn76489Flags] = psgFlags_;
    // VGM offsets count from their own field, not from the file's start: data at 0x100 with the
    // field at 0x34 is stored as 0xCC. The loop, GD3 and end offsets below follow the same rule.
    if (version_ >= 0x150) setWord(out, kVgmDataOffset, headerSize - kVgmDataOffset);
    setWord(out, kVgmTotalSamples, static_cast<uint32_t>(samples_));
    if (looped_) {
        setWord(out, kVgmLoopOffset, static_cast<uint32_t>(headerSize + loopAt_ - kVgmLoopOffset));
        setWord(out, kVgmLoopSamples, static_cast<uint32_t>(samples_ - loopSample_));
    }
    out.insert(out.end(), commands_.begin(), commands_.end());
    const bool ended = !commands_.empty() && commands_.back() == kVgmEnd;
    if (!ended) out.push_back(kVgmEnd);
    if (hasGd3_) {
        const size_t at = out.size();
        const std::vector<uint8_t> block = gd3Block(gd3_);
        out.insert(out.end(), block.begin(), block.end());
        setWord(out, kVgmGd3Offset, static_cast<uint32_t>(at - kVgmGd3Offset));
    }
    // Must come after the commands and the GD3 block are in place, as it records the final size.
    setWord(out, kVgmEofOffset, static_cast<uint32_t>(out.size() - kVgmEofOffset));
    // Applied last and in call order, so they win over the worked-out fields. The bound is the
    // whole file, so an offset past the header changes a command or tag byte; one past the end is
    // ignored.
    for (const auto& [offset, value] : headerBytes_) {
        if (offset < out.size()) out[offset] = value;
    }
    return out;
}

std::vector<uint8_t> gd3Block(const std::vector<std::string>& texts) {
    std::vector<uint8_t> out;
    putWord(out, kGd3Magic);
    putWord(out, 0x100);
    // Holds the place of the byte count, which is known only after the texts are written.
    putWord(out, 0);
    // Always eleven texts: missing ones become a bare terminator and extra ones are dropped.
    for (size_t i = 0; i < 11; ++i) putUtf16(out, i < texts.size() ? texts[i] : std::string());
    // The count leaves out the 12 bytes of magic, version and count: eleven empty texts give 22.
    setWord(out, 8, static_cast<uint32_t>(out.size() - 12));
    return out;
}

std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& bytes) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for this stream's settings, so it follows the init,
    // and a single Z_FINISH call has room for all the output.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace quorv
