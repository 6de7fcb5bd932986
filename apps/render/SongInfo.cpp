/*
 * Collects what is known about one song and formats it as aligned text lines or as a JSON object.
 * make() copies the facts and, for a file with a header, cuts the text fields out of it; text()
 * and json() then only read the filled struct. One table of labels, members and offsets drives all
 * three, so a field added there shows up in both outputs.
 */
#include "render/SongInfo.hpp"

#include <cstdio>
#include <cstring>

#include "player/SongTags.hpp"

namespace quorv {

namespace {

struct HeaderField {
    const char* label;
    std::string SongInfo::*field;
    size_t offset;
    size_t size;
};

constexpr HeaderField kHeaderFields[] = {
    {"title", &SongInfo::title, 4, 32},         {"game", &SongInfo::game, 36, 32},
    {"publisher", &SongInfo::publisher, 68, 32}, {"emulator", &SongInfo::emulator, 100, 32},
    {"dumper", &SongInfo::dumper, 132, 32},     {"comment", &SongInfo::comment, 164, 256},
};
// The last field ends at 164 + 256 = 420, so a buffer of this size covers the whole table; a new
// entry must stay inside it.
constexpr size_t kHeaderSize = 428;

std::string chipList(uint32_t chips, const char* separator, bool quoted) {
    std::string out;
    for (const auto& [bit, name] : {std::pair{kChipFm, "fm"}, {kChipPsg, "psg"}, {kChipOpll, "opll"}}) {
        if (chips & bit) {
            if (!out.empty()) out += separator;
            out += quoted ? std::string("\"") + name + "\"" : name;
        }
    }
    return out;
}

}  // namespace

std::string SongInfo::headerText(const uint8_t* bytes, size_t size) { return SongTags::fieldText(bytes, size); }

SongInfo SongInfo::make(std::string name, const SongFacts& facts, const uint8_t* header, size_t size) {
    SongInfo info;
    info.name = std::move(name);
    info.facts = facts;
    // For a plain song or a short buffer the header pointer is never read, and the fields stay
    // empty with hasHeader false.
    if (facts.form != SongForm::Plain && size >= kHeaderSize) {
        info.hasHeader = true;
        for (const HeaderField& f : kHeaderFields) {
            info.*f.field = headerText(header + f.offset, f.size);
        }
    }
    return info;
}

std::string SongInfo::formName(SongForm form) {
    switch (form) {
        case SongForm::Plain: return "plain";
        case SongForm::Gymx: return "GYMX";
        case SongForm::GymxPacked: return "GYMX packed";
    }
    return "plain";
}

std::string SongInfo::clock(uint32_t ms) {
    char text[32];
    // Minutes aren't capped at two digits: 83456 gives "01:23.456", and the largest uint32_t gives
    // "71582:47.295", which still fits the buffer.
    std::snprintf(text, sizeof text, "%02u:%02u.%03u", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

std::string SongInfo::jsonString(const std::string& utf8) {
    std::string out = "\"";
    // Unsigned, so the bytes of multi-byte UTF-8 characters (0x80 and up) compare above 0x20 and
    // pass through unchanged.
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
            // Blanking control characters, line breaks among them, keeps each fact on one line.
            // Without the cast, where char is signed, UTF-8 bytes would count as below 0x20 and be
            // blanked too.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        }
        out += head + shown + "\n";
    };
    line("form", formName(facts.form));
    line("length", clock(facts.lengthMs) + " (" + std::to_string(facts.lengthMs) + " ms)");
    line("frames", std::to_string(facts.frameCount));
    if (facts.loopFrame == 0) {
        line("loop frame", "none");
    } else if (facts.loops) {
        line("loop frame", std::to_string(facts.loopFrame));
    } else {
        line("loop frame", std::to_string(facts.loopFrame) + " (no frame follows it: the song does not loop)");
    }
    const std::string chips = chipList(facts.chipsWritten, ", ", false);
    line("chips", chips.empty() ? "none" : chips);
    if (hasHeader) {
        for (const HeaderField& f : kHeaderFields) {
            if (!(this->*f.field).empty()) line(f.label, this->*f.field);
        }
    }
    return out;
}

std::string SongInfo::json() const {
    std::string out = "{\"file\": " + jsonString(name);
    out += ", \"form\": " + jsonString(formName(facts.form));
    out += ", \"lengthMs\": " + std::to_string(facts.lengthMs);
    out += ", \"length\": " + jsonString(clock(facts.lengthMs));
    out += ", \"frames\": " + std::to_string(facts.frameCount);
    out += ", \"loopFrame\": " + std::to_string(facts.loopFrame);
    out += std::string(", \"loops\": ") + (facts.loops ? "true" : "false");
    out += ", \"chips\": [" + chipList(facts.chipsWritten, ", ", true) + "]";
    for (const HeaderField& f : kHeaderFields) {
        // The label is written in either case: null means that no header was read, "" that the
        // header's field is blank. text() leaves both out.
        out += std::string(", \"") + f.label + "\": " + (hasHeader ? jsonString(this->*f.field) : "null");
    }
    return out + "}";
}

}  // namespace quorv
