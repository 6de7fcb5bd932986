/*
 * Collects the facts the library reports about a song and prints them as aligned text for people
 * or as one JSON object. SongInfo::make reads everything from the open song once; text() and
 * json() then work from the stored copy and need no handle. Both walk the same small tables of tag
 * fields and spellings, so one row serves the two outputs. The static helpers turn bit masks, BCD
 * versions and millisecond counts into strings. A caller that wants another output rate or length
 * changes rate and lengthPairs together before printing, since the milliseconds are computed from
 * the pair.
 */
#include "quorv-render/SongInfo.hpp"

#include <cstdio>
#include <utility>

#include "quorv-render/SoundNames.hpp"

namespace quorv {

namespace {

// The texts in the order they are shown. A GD3 tag's fields are named as the tag names them; its
// logger fills both the emulator and the dumper, so the text shows it once.
struct TagField {
    // The rows are shared by text() and json(): text() picks one of the two labels by tags.vgm,
    // json() uses the key alone. Row order is output order in both.
    const char* key;       // for JSON, whatever the form
    const char* label;     // of a GYMX header's text
    const char* vgmLabel;  // of a GD3 tag's; null: not shown
    // A pointer to member, read as tags.*f.field, so the loops need no code per field.
    std::string SongTexts::*field;
};

constexpr TagField kTagFields[] = {
    {"title", "title", "title", &SongTexts::title},
    {"game", "game", "game", &SongTexts::game},
    {"publisher", "publisher", "author", &SongTexts::publisher},
    {"emulator", "emulator", nullptr, &SongTexts::emulator},
    {"dumper", "dumper", "logged by", &SongTexts::dumper},
    {"comment", "comment", "notes", &SongTexts::comment},
    {"system", "system", "system", &SongTexts::system},
    {"date", "date", "date", &SongTexts::date},
};

// A value's one spelling for people (--info) and one for JSON.
struct Spelling {
    int value;
    const char* shown;
    const char* json;
};

// Rows are found by value, not by position, so their order is free. The json spellings are part of
// the output that scripts read; changing one changes the format.
constexpr Spelling kFormNames[] = {
    {QUORV_FORM_PLAIN, "plain", "plain"},
    {QUORV_FORM_GYMX, "GYMX", "gymx"},
    {QUORV_FORM_GYMX_PACKED, "GYMX packed", "gymx-packed"},
    {QUORV_FORM_VGM, "VGM", "vgm"},
    {QUORV_FORM_VGZ, "VGZ", "vgz"},
};

constexpr Spelling kNoiseNames[] = {
    {QUORV_NOISE_CLASSIC, "classic", "classic"},
    {QUORV_NOISE_SHIFT, "shift register", "shift"},
    {QUORV_NOISE_SHIFT_XNOR, "shift register with XNOR feedback", "xnor"},
};

// A value this program does not know (from a newer library) is "unknown".
template <size_t N>
std::string spelled(const Spelling (&table)[N], int value, bool json) {
    // The tables are a handful of rows, so a linear search does. The same fallback word serves
    // both spellings.
    for (const Spelling& s : table) {
        if (s.value == value) return json ? s.json : s.shown;
    }
    return "unknown";
}

// Only a count of exactly 1 drops the s: 0 gives "0 commands", 1 gives "1 command".
std::string plural(uint64_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Returns out with one more name; the separator goes in only when out already holds something, so
// a list neither starts nor ends with one. The name must not be null, and quoting adds bare quotes
// without escaping, which suits plain library names but not a song's own texts.
std::string joined(const std::string& out, const char* separator, bool quoted, const char* name) {
    return out + (out.empty() ? "" : separator) + (quoted ? std::string("\"") + name + "\"" : name);
}

}  // namespace

// Takes a snapshot: later changes to the song are not seen. The rate keeps its default,
// QUORV_RATE, which is the rate the pairs read here are counted at.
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
    info.vgmVersion = quorv_vgm_version(song);
    // A GYM song's chips all have their design clocks; those it never writes are left out. A VGM
    // header's clocks are the song's own, shown whether or not it writes the chip.
    for (uint32_t chip : chipBits()) {
        // A clock of 0 means there is nothing to show for this chip, so it is skipped in either
        // kind of song.
        const uint32_t hz = quorv_chip_clock(song, chip);
        if (hz != 0 && ((info.chips & chip) || info.vgmVersion != 0)) {
            info.clocks.push_back({chip, hz});
            info.hasNoise |= chip == QUORV_CHIP_PSG;
        }
    }
    // Read for any song, also one without the chip; hasNoise decides whether the outputs show it.
    info.noise = quorv_psg_noise(song, &info.noiseFeedback, &info.noiseWidth);
    info.unplayed = UnplayedChip::of(song);
    info.tags = SongTexts::of(song);
    return info;
}

std::vector<UnplayedChip> UnplayedChip::of(const quorv_song* song) {
    std::vector<UnplayedChip> chips;
    // A missing name becomes "?", because building a std::string from a null pointer is undefined.
    // The chip and its command count are kept.
    for (int i = 0; i < quorv_unplayed_count(song); ++i) {
        const char* name = quorv_unplayed_name(song, i);
        chips.push_back({name == nullptr ? "?" : name, quorv_unplayed_commands(song, i)});
    }
    return chips;
}

std::string UnplayedChip::list(const std::vector<UnplayedChip>& chips) {
    std::string out;
    for (const UnplayedChip& chip : chips) {
        out += (out.empty() ? "" : ", ") + chip.name + " (" + plural(chip.commands, "command") + ")";
    }
    return out;
}

// Walks chipBits(), so the order is lowest bit first and a bit the library has no name for is left
// out. An empty mask gives an empty string, which text() shows as "none" and json() as an empty
// array.
std::string SongInfo::chipList(uint32_t chips, const char* separator, bool quoted) {
    std::string out;
    for (uint32_t chip : chipBits()) {
        if (chips & chip) out = joined(out, separator, quoted, quorv_chip_name(chip));
    }
    return out;
}

// Bit v of the mask stands for voice v, so the library's voice count has to stay within the 32
// bits of the mask.
std::string SongInfo::voiceList(uint32_t voices, const char* separator, bool quoted) {
    std::string out;
    for (int v = 0; v < quorv_voice_count(); ++v) {
        if (voices & (1u << v)) out = joined(out, separator, quoted, quorv_voice_name(v));
    }
    return out;
}

std::string SongInfo::formName(quorv_form form, bool json) { return spelled(kFormNames, form, json); }

// BCD digits read correctly when printed as hex: 0x171 has high part 1 and low byte 0x71, giving
// "1.71". The padding keeps 0x105 as "1.05" rather than "1.5".
std::string SongInfo::versionText(uint32_t bcd) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%02x", bcd >> 8, bcd & 0xFF);
    return text;
}

// Cuts to whole milliseconds and adds an hours field only from 60 minutes on. For 3725004 ms there
// are 62 minutes, 5 seconds and a rest of 4, printed as "1:02:05.004"; 65000 ms gives "01:05.000".
// Hours are not padded.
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
    // The bytes are taken as unsigned: as signed chars, UTF-8 bytes from 0x80 up would be negative
    // and fall into the control character test below. Here they pass through unchanged.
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

// Each fact becomes one line of label and value through the lambda below; lines that do not apply
// to the song are left out instead of shown empty, except for those that say "none".
std::string SongInfo::text() const {
    std::string out = name + "\n";
    auto line = [&](const char* label, const std::string& value) {
        char head[32];
        std::snprintf(head, sizeof head, "  %-11s ", label);
        std::string shown = value;
        // Tag texts may hold line breaks. Turning control characters into spaces keeps each value
        // on its own line and keeps escape sequences out of the terminal. Only the copy is
        // changed.
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        }
        out += head + shown + "\n";
    };
    line("form", formName(form));
    if (vgmVersion != 0) line("version", versionText(vgmVersion));
    // QUORV_ENDLESS is a marker, not a count, and must be caught before the arithmetic below.
    if (lengthPairs == QUORV_ENDLESS) {
        line("length", "endless (loops without end)");
    } else {
        // Multiplies before dividing so that parts of a second survive: 72000 pairs at 48000 Hz
        // give 1500 ms, where dividing first would give 1000.
        const uint64_t ms = lengthPairs * 1000 / rate;
        const std::string at = rate == QUORV_RATE ? "" : " at " + std::to_string(rate) + " Hz";
        line("length", clock(ms) + " (" + std::to_string(ms) + " ms, " + std::to_string(lengthPairs) +
                           " pairs" + at + ")");
    }
    line("frames", std::to_string(frameCount));
    // Loop frame 0 stands for no loop point. A loop point can also exist without a loop, when
    // nothing comes after it, so loops is asked separately.
    if (loopFrame == 0) {
        line("loop frame", "none");
    } else if (loops) {
        line("loop frame", std::to_string(loopFrame));
    } else {
        line("loop frame", std::to_string(loopFrame) + " (no frame follows it: the song does not loop)");
    }
    const std::string chipNames = chipList(chips, ", ", false);
    line("chips", chipNames.empty() ? "none" : chipNames);
    if (!unplayed.empty()) line("not played", UnplayedChip::list(unplayed));
    std::string clockNames;
    for (const Clock& c : clocks) {
        // People get the chip's model here, while json() uses the short chip name as the key.
        clockNames += (clockNames.empty() ? "" : ", ") + std::string(quorv_chip_model(c.chip)) + " " +
                      std::to_string(c.hz) + " Hz";
    }
    if (!clockNames.empty()) line("clocks", clockNames);
    if (hasNoise) {
        std::string shown = spelled(kNoiseNames, noise, false);
        // Feedback and width describe a shift register, so the classic noise goes without them. A
        // feedback of 9 and a width of 16 add ", feedback 0x0009, 16 bits".
        if (noise != QUORV_NOISE_CLASSIC) {
            char mask[48];
            std::snprintf(mask, sizeof mask, ", feedback 0x%04X, %u bits", noiseFeedback, noiseWidth);
            shown += mask;
        }
        line("psg noise", shown);
    }
    const std::string voiceNames = voiceList(voices, " ", false);
    line("voices", voiceNames.empty() ? "none" : voiceNames);
    for (const TagField& f : kTagFields) {
        // A null label hides the field for a VGM song, as with the emulator. Empty texts are
        // skipped too, so a song without a tag adds no lines here.
        const char* label = tags.vgm ? f.vgmLabel : f.label;
        if (label != nullptr && !(tags.*f.field).empty()) line(label, tags.*f.field);
    }
    return out;
}

// Writes the same keys for each song, in a fixed order, with null where a value does not apply, so
// a reader need not test whether a key exists. The object is put together by hand; texts that come
// from the song or the command line have to go through jsonString.
std::string SongInfo::json() const {
    const bool endless = lengthPairs == QUORV_ENDLESS;
    std::string out = "{\"file\": " + jsonString(name);
    out += ", \"form\": " + jsonString(formName(form, true));
    const std::string version = vgmVersion != 0 ? jsonString(versionText(vgmVersion)) : "null";
    out += ", \"vgmVersion\": " + version;
    out += ", \"lengthMs\": " + (endless ? std::string("null") : std::to_string(lengthPairs * 1000 / rate));
    out += ", \"length\": " + jsonString(endless ? "endless" : clock(lengthPairs * 1000 / rate));
    out += ", \"pairs\": " + (endless ? std::string("null") : std::to_string(lengthPairs));
    out += ", \"rate\": " + std::to_string(rate);
    out += ", \"frames\": " + std::to_string(frameCount);
    // Null whenever the song does not loop, even if it has a loop point; text() still shows that
    // frame with a remark.
    out += ", \"loopFrame\": " + (loops ? std::to_string(loopFrame) : std::string("null"));
    out += std::string(", \"loops\": ") + (loops ? "true" : "false");
    out += ", \"chips\": [" + chipList(chips, ", ", true) + "]";
    std::string unplayedChips;
    for (const UnplayedChip& chip : unplayed) {
        unplayedChips += (unplayedChips.empty() ? "" : ", ") + std::string("{\"chip\": ") +
                         jsonString(chip.name) + ", \"commands\": " + std::to_string(chip.commands) + "}";
    }
    out += ", \"unplayed\": [" + unplayedChips + "]";
    std::string clockFields;
    for (const Clock& c : clocks) {
        clockFields += (clockFields.empty() ? "" : ", ") + jsonString(quorv_chip_name(c.chip)) + ": " +
                       std::to_string(c.hz);
    }
    out += ", \"clocks\": {" + clockFields + "}";
    if (hasNoise) {
        // For the classic noise, feedback and width are null, not 0, so they cannot be taken for
        // real register settings.
        const bool shift = noise != QUORV_NOISE_CLASSIC;
        out += ", \"noise\": {\"type\": " + jsonString(spelled(kNoiseNames, noise, true)) +
               ", \"feedback\": " + (shift ? std::to_string(noiseFeedback) : "null") +
               ", \"width\": " + (shift ? std::to_string(noiseWidth) : "null") + "}";
    } else {
        out += ", \"noise\": null";
    }
    out += ", \"voices\": [" + voiceList(voices, ", ", true) + "]";
    for (const TagField& f : kTagFields) {
        // Null means the song has no header or tag at all; an empty string means it has one but
        // leaves this field blank.
        out += std::string(", \"") + f.key + "\": " + (tags.hasHeader ? jsonString(tags.*f.field) : "null");
    }
    return out + "}";
}

}  // namespace quorv
