/*
 * Turns the argument list into a filled set of options or a one-line usage error. A single
 * left-to-right pass sorts arguments into songs and options, and the text of a number, a time or a
 * chip list goes through a small parser that answers with an empty optional unless it can use the
 * whole text. The pass stops at the first bad argument. Rules that involve several options are
 * checked after the pass, when their order on the command line no longer matters.
 */
#include "render/RenderOptions.hpp"

#include <charconv>
#include <limits>

#include "player/Song.hpp"

namespace quorv {

namespace {

constexpr uint64_t kPairsPerSecond = 44100;
constexpr uint32_t kLargestBlock = 1u << 26;

// from_chars takes no leading space or plus sign, and for the unsigned types used here no minus
// either. It stops at the first character it can't use, so the ptr check is what turns down "12x".
// A value too large for T comes back as an error code: "4294967296" is null as uint32_t.
template <typename T>
std::optional<T> parseNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint32_t> parseChips(const std::string& list) {
    uint32_t chips = 0;
    size_t pos = 0;
    // The bound is <= so that an empty last name is still looked at: "fm," leaves pos at 3, the
    // size, and the empty name is refused, as is an empty list. With "fm,psg" pos goes 0, 3, 7 and
    // the loop ends.
    while (pos <= list.size()) {
        const size_t comma = std::min(list.find(',', pos), list.size());
        const std::string name = list.substr(pos, comma - pos);
        if (name == "fm") {
            chips |= kChipFm;
        } else if (name == "psg") {
            chips |= kChipPsg;
        } else if (name == "opll") {
            chips |= kChipOpll;
        } else {
            return std::nullopt;
        }
        pos = comma + 1;
    }
    return chips;
}

}  // namespace

std::optional<uint64_t> RenderOptions::parseSeconds(const std::string& text) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // One side of the point may be empty, as in "5." or ".5", but not both. Nine digits a side
    // keep the arithmetic within 64 bits: 999999999 * 44100 is about 4.4e13.
    if ((whole.empty() && fraction.empty()) || whole.size() > 9 || fraction.size() > 9) {
        return std::nullopt;
    }
    uint64_t seconds = 0;
    uint64_t part = 0;
    uint64_t scale = 1;
    if (!whole.empty()) {
        const auto parsed = parseNumber<uint64_t>(whole);
        if (!parsed) return std::nullopt;
        seconds = *parsed;
    }
    if (!fraction.empty()) {
        const auto parsed = parseNumber<uint64_t>(fraction);
        if (!parsed) return std::nullopt;
        part = *parsed;
        // The scale follows the number of digits, not the value, so leading zeros count: "1.05"
        // gives part 5 and scale 100, hence 44100 + 5 * 44100 / 100 = 46305 pairs.
        for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    }
    return seconds * kPairsPerSecond + part * kPairsPerSecond / scale;
}

RenderOptions::Result RenderOptions::parse(const std::vector<std::string>& args) {
    Result result;
    RenderOptions& o = result.options;
    // Returns a copy of result, so a failed parse still carries the options read up to that point;
    // callers must look at error first.
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsDone || arg == "-" || arg.empty() || arg[0] != '-') {
            o.songs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        // --name=value is the same as --name value.
        std::optional<std::string> inlineValue;
        // Only long options are split, at the first equals sign, so a value may hold more of them.
        // "-o=x" stays whole and ends as an unknown option.
        if (arg.rfind("--", 0) == 0) {
            const size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                inlineValue = arg.substr(equals + 1);
                arg.resize(equals);
            }
        }
        // Takes the next argument whatever it looks like, which lets "-o -" work; "-d --info"
        // likewise makes "--info" the directory. Advancing i keeps the loop from reading the value
        // again as a song, so call this once per option.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        // Sets the field even when a value was attached; the false return then fails the whole
        // parse below, so "--quiet=1" is an error.
        auto flag = [&](bool& field) {
            field = true;
            return !inlineValue;
        };
        bool ok = true;
        if (arg == "-h" || arg == "--help") {
            ok = flag(o.help);
        } else if (arg == "-q" || arg == "--quiet") {
            ok = flag(o.quiet);
        } else if (arg == "--stems") {
            ok = flag(o.stems);
        } else if (arg == "--clamp") {
            ok = flag(o.clamp);
        } else if (arg == "--info") {
            ok = flag(o.info);
        } else if (arg == "--json") {
            ok = flag(o.json);
            // Set here so that the checks after the loop, which test only info, treat --json
            // alike.
            o.info = true;
        } else if (arg == "--benchmark") {
            ok = flag(o.benchmark);
        } else if (arg == "-o" || arg == "--output") {
            const auto v = value();
            if (!v || v->empty()) return fail(arg + " needs a file name");
            o.output = *v;
        } else if (arg == "-d" || arg == "--dir") {
            const auto v = value();
            if (!v || v->empty()) return fail(arg + " needs a directory");
            o.directory = *v;
        } else if (arg == "--start") {
            const auto v = value();
            const auto ms = v ? parseNumber<uint32_t>(*v) : std::nullopt;
            if (!ms) return fail("--start needs a whole number of milliseconds (0 to 4294967295)");
            o.startMs = ms;
        } else if (arg == "--duration") {
            const auto v = value();
            const auto pairs = v ? parseSeconds(*v) : std::nullopt;
            if (!pairs) return fail("--duration needs a number of seconds, such as 30 or 12.5");
            o.durationPairs = pairs;
        } else if (arg == "--loops") {
            const auto v = value();
            const auto n = v ? parseNumber<uint32_t>(*v) : std::nullopt;
            if (!n) return fail("--loops needs a whole number (0 = loop without end)");
            o.loops = *n;
        } else if (arg == "--mute") {
            const auto v = value();
            const auto chips = v ? parseChips(*v) : std::nullopt;
            if (!chips) return fail("--mute needs a list of chips from fm, psg and opll, such as fm,psg");
            // Replaces the mask, so with "--mute fm --mute psg" only psg stays muted.
            o.muted = *chips;
        } else if (arg == "--block") {
            const auto v = value();
            const auto n = v ? parseNumber<uint32_t>(*v) : std::nullopt;
            if (!n || *n == 0 || *n > kLargestBlock) {
                return fail("--block needs a size in bytes from 1 to " + std::to_string(kLargestBlock));
            }
            o.blockBytes = *n;
        } else {
            return fail("unknown option " + arg);
        }
        if (!ok) {
            return fail(arg + " takes no value");
        }
    }
    // Help skips the combined checks, but a bad argument anywhere on the line has already failed
    // above.
    if (o.help) {
        return result;
    }
    // Only --info is excused, since it renders nothing and needs no end.
    if (o.loops == 0 && !o.durationPairs && !o.info) {
        return fail("--loops 0 never ends a looped song: give --duration as well");
    }
    if (!o.output.empty() && !o.directory.empty()) {
        return fail("-o and -d cannot be used together");
    }
    if (!o.info && !o.output.empty() && o.songs.size() > 1) {
        return fail("-o takes one song; use -d DIR for several");
    }
    if (o.stems && o.output == "-") {
        return fail("--stems writes files and cannot go to standard output");
    }
    return result;
}

// The defaults quoted here (2 loops, 4096 bytes) are plain text and must be changed together with
// the initialisers in RenderOptions.
const char* RenderOptions::helpText() {
    return R"(Usage: quorv-render [options] [SONG...]

Renders GYM songs to audio files: 44100 Hz, stereo, 16-bit. With no SONG, renders the embedded
demo tune to demo.wav (or to -o FILE).

Output:
  -o, --output FILE   output of a single song; the extension picks the type: .wav, .flac, .ogg,
                      .raw (signed 16-bit little-endian stereo), or - for raw PCM on standard
                      output; a name without extension is written as WAV
  -d, --dir DIR       render each song to DIR/NAME.wav (DIR must exist); without -o or -d each
                      song goes to NAME.wav in the current directory
      --stems         also write one file per chip (NAME.fm.wav, NAME.psg.wav, NAME.opll.wav);
                      the stems add up to the mix (modulo 2^16, until a fade-out begins)

Playback:
      --start MS      start at this position, in milliseconds, through the player's seek
      --duration SEC  stop after this many seconds (decimals allowed, e.g. 12.5)
      --loops N       a looped song plays its loop section N times in full, then fades out
                      over 10 s (default 2, which matches the reported length); 0 loops without
                      end and needs --duration
      --mute LIST     leave chips out of the mix: any of fm,psg,opll (they still run)
      --clamp         saturate when the chips are summed into 16 bits instead of wrapping
      --block BYTES   render in blocks of this many bytes (default 4096); any size gives the
                      same PCM

Information:
      --info          print each song's facts and header texts instead of rendering
      --json          the same as JSON (implies --info)
      --benchmark     render each song to nowhere and print, per song, the audio seconds,
                      wall and CPU time, x real time and the peak memory of the process
  -q, --quiet         no progress bar (it is shown only when standard error is a terminal)
  -h, --help          this text

Exit status: 0 when every song rendered, 1 when any song or output failed, 2 for a usage error.
)";
}

}  // namespace quorv
