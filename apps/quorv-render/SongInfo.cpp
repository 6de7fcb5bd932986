#include "quorv-render/SongInfo.hpp"

#include <cstdio>
#include <utility>

#include "quorv-render/SoundNames.hpp"

namespace quorv {

namespace {

struct TagField {
    const char* label;
    std::string SongTexts::*field;
};

constexpr TagField kTagFields[] = {
    {"title", &SongTexts::title},       {"game", &SongTexts::game},     {"publisher", &SongTexts::publisher},
    {"emulator", &SongTexts::emulator}, {"dumper", &SongTexts::dumper}, {"comment", &SongTexts::comment},
};

std::string joined(const std::string& out, const char* separator, bool quoted, const char* name) {
    return out + (out.empty() ? "" : separator) + (quoted ? std::string("\"") + name + "\"" : name);
}

}  // namespace

SongInfo SongInfo::make(std::string name, const quorv_song* song) {
    SongInfo info;
    info.name = std::move(name);
    info.form = quorv_get_form(song);
    info.lengthPairs = quorv_length_pairs(song);
    info.frameCount = quorv_frame_count(song);
    info.loopFrame = quorv_loop_frame(song);
    info.loops = quorv_has_loop(song) != 0;
    info.chips = quorv_chips(song);
    info.voices = quorv_voices_used(song);
    info.tags = SongTexts::of(song);
    return info;
}

std::string SongInfo::chipList(uint32_t chips, const char* separator, bool quoted) {
    std::string out;
    for (uint32_t chip : chipBits()) {
        if (chips & chip) out = joined(out, separator, quoted, quorv_chip_name(chip));
    }
    return out;
}

std::string SongInfo::voiceList(uint32_t voices, const char* separator, bool quoted) {
    std::string out;
    for (int v = 0; v < quorv_voice_count(); ++v) {
        if (voices & (1u << v)) out = joined(out, separator, quoted, quorv_voice_name(v));
    }
    return out;
}

std::string SongInfo::formName(quorv_form form) {
    switch (form) {
        case QUORV_FORM_PLAIN: return "plain";
        case QUORV_FORM_GYMX: return "GYMX";
        case QUORV_FORM_GYMX_PACKED: return "GYMX packed";
        case QUORV_FORM_VGM: return "VGM";
        case QUORV_FORM_VGZ: return "VGZ";
    }
    return "plain";
}

std::string SongInfo::clock(uint64_t ms) {
    char text[48];
    const auto minutes = static_cast<unsigned long long>(ms / 60000);
    const auto seconds = static_cast<unsigned>(ms / 1000 % 60);
    const auto rest = static_cast<unsigned>(ms % 1000);
    if (minutes >= 60) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02u.%03u", minutes / 60, minutes % 60, seconds, rest);
    } else {
        std::snprintf(text, sizeof text, "%02llu:%02u.%03u", minutes, seconds, rest);
    }
    return text;
}

std::string SongInfo::jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string SongInfo::text() const {
    std::string out = name + "\n";
    auto line = [&](const char* label, const std::string& value) {
        char head[32];
        std::snprintf(head, sizeof head, "  %-11s ", label);
        std::string shown = value;
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        }
        out += head + shown + "\n";
    };
    line("form", formName(form));
    if (lengthPairs == QUORV_ENDLESS) {
        line("length", "endless (loops without end)");
    } else {
        const uint64_t ms = lengthPairs * 1000 / rate;
        const std::string at = rate == QUORV_RATE ? "" : " at " + std::to_string(rate) + " Hz";
        line("length", clock(ms) + " (" + std::to_string(ms) + " ms, " + std::to_string(lengthPairs) +
                           " pairs" + at + ")");
    }
    line("frames", std::to_string(frameCount));
    if (loopFrame == 0) {
        line("loop frame", "none");
    } else if (loops) {
        line("loop frame", std::to_string(loopFrame));
    } else {
        line("loop frame", std::to_string(loopFrame) + " (no frame follows it: the song does not loop)");
    }
    const std::string chipNames = chipList(chips, ", ", false);
    line("chips", chipNames.empty() ? "none" : chipNames);
    const std::string voiceNames = voiceList(voices, " ", false);
    line("voices", voiceNames.empty() ? "none" : voiceNames);
    for (const TagField& f : kTagFields) {
        if (!(tags.*f.field).empty()) line(f.label, tags.*f.field);
    }
    return out;
}

std::string SongInfo::json() const {
    const bool endless = lengthPairs == QUORV_ENDLESS;
    std::string out = "{\"file\": " + jsonString(name);
    out += ", \"form\": " + jsonString(formName(form));
    out += ", \"lengthMs\": " + (endless ? std::string("null") : std::to_string(lengthPairs * 1000 / rate));
    out += ", \"length\": " + jsonString(endless ? "endless" : clock(lengthPairs * 1000 / rate));
    out += ", \"pairs\": " + (endless ? std::string("null") : std::to_string(lengthPairs));
    out += ", \"rate\": " + std::to_string(rate);
    out += ", \"frames\": " + std::to_string(frameCount);
    out += ", \"loopFrame\": " + (loops ? std::to_string(loopFrame) : std::string("null"));
    out += std::string(", \"loops\": ") + (loops ? "true" : "false");
    out += ", \"chips\": [" + chipList(chips, ", ", true) + "]";
    out += ", \"voices\": [" + voiceList(voices, ", ", true) + "]";
    for (const TagField& f : kTagFields) {
        out += std::string(", \"") + f.label + "\": " + (tags.hasHeader ? jsonString(tags.*f.field) : "null");
    }
    return out + "}";
}

}  // namespace quorv
