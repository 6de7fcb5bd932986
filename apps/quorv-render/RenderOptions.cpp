/*
 * Turns the words of a command line into a filled set of options, or into one line of error text.
 * parse() first joins a split --stems pair, then lets getopt_long walk the words while the small
 * helpers convert numbers, times and lists of sounds. Checks that involve several options wait
 * until that walk is over, so they do not depend on the order the options were typed in. The
 * option tables drive both parsing and optionNames(), while the help is separate text that has to
 * be kept in step by hand. getopt_long keeps its position in process-wide variables, so two parses
 * must not run at the same time.
 */
#include "quorv-render/RenderOptions.hpp"

#include <getopt.h>
#include <quorv/quorv.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "quorv-render/SoundNames.hpp"

namespace quorv {

namespace {

constexpr uint64_t kPairsPerSecond = QUORV_RATE;
// In bytes: 67108864, the largest size --block accepts.
constexpr uint32_t kLargestBlock = 1u << 26;
// 100 hours, or 360000 s. At 44100 pairs per second that is 15876000000 pairs, too many for 32
// bits, which is why times are computed in uint64_t. The cap also keeps the later conversions to
// milliseconds in range.
constexpr uint64_t kLongestTimeSeconds = 100 * 3600;

// Accepts the text only when the number uses up the whole of it: "12x" stops before the end and
// gives null. from_chars skips no blanks and takes no plus sign, and it reports a value too large
// for T as an error instead of wrapping it. For unsigned types a minus sign is refused as well.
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

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Empty text counts as not being digits, so callers can parse the text after this check without
// testing for emptiness themselves.
bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Codes for options that have no short letter. They start at 256, above any value of an 8-bit
// character, so they cannot clash with the letters that share the same switch in parse().
enum LongOnly {
    kStems = 256,
    kWrap,
    kClamp,
    kInfo,
    kJson,
    kBenchmark,
    kStart,
    kDuration,
    kLoops,
    kFade,
    kFadeDelay,
    kIntro,
    kMute,
    kSolo,
    kBlock,
    kSeekMode,
    kRate,
    kBits,
    kFloat,
    kName,
    kMkdir,
};

// A long option with a short twin carries that letter as its code, so one case in parse() serves
// both spellings. The row of nulls at the end must stay last: getopt_long and optionNames() both
// stop there.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"dir", required_argument, nullptr, 'd'},
    {"name", required_argument, nullptr, kName},
    {"mkdir", no_argument, nullptr, kMkdir},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"overwrite", no_argument, nullptr, 'y'},
    {"stems", optional_argument, nullptr, kStems},
    {"wrap", no_argument, nullptr, kWrap},
    {"clamp", no_argument, nullptr, kClamp},
    {"info", no_argument, nullptr, kInfo},
    {"json", no_argument, nullptr, kJson},
    {"benchmark", no_argument, nullptr, kBenchmark},
    {"start", required_argument, nullptr, kStart},
    {"duration", required_argument, nullptr, kDuration},
    {"loops", required_argument, nullptr, kLoops},
    {"fade", required_argument, nullptr, kFade},
    {"fade-delay", required_argument, nullptr, kFadeDelay},
    {"intro", no_argument, nullptr, kIntro},
    {"mute", required_argument, nullptr, kMute},
    {"solo", required_argument, nullptr, kSolo},
    {"block", required_argument, nullptr, kBlock},
    {"seek-mode", required_argument, nullptr, kSeekMode},
    {"rate", required_argument, nullptr, kRate},
    {"bits", required_argument, nullptr, kBits},
    {"float", no_argument, nullptr, kFloat},
    {"jobs", required_argument, nullptr, 'j'},
    {"play", no_argument, nullptr, 'p'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The short options, getopt's way: ':' after a letter that takes a value; the first ':' asks
// getopt to tell a missing value from an unknown option.
constexpr const char* kShortOptions = ":o:d:j:nyqphV";

// What a missing value is called in the error line.
std::string valueName(int code) {
    // The code is what getopt leaves in optopt: the letter of a short option, or the table's code
    // for a long one. Options without a phrase of their own fall back to "a value".
    switch (code) {
        case 'o': return "a file name";
        case 'd': return "a directory";
        case 'j': return "a number of jobs";
        case kName: return "a template such as '%g - %t'";
        case kMute:
        case kSolo: return "a list of chips or voices";
        default: return "a value";
    }
}

}  // namespace

// Works in whole numbers throughout, so no floating-point rounding enters. "1:30.5" splits into
// the clock "1:30" and the fraction "5": the clock gives 90 s, or 3969000 pairs, the fraction adds
// 5 * 44100 / 10 = 22050, and the result is 3991050.
std::optional<uint64_t> RenderOptions::parseTime(const std::string& input) {
    std::string text = input;
    // The size test leaves a bare "ms" to the clock path below, where it fails as a field that is
    // not digits.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
        text.resize(text.size() - 2);
        // Twelve digits always fit in 64 bits, so the parse on the next line cannot come back null
        // and may be dereferenced unchecked. Leading zeros count towards the twelve.
        if (!allDigits(text) || text.size() > 12) return std::nullopt;
        const uint64_t ms = *parseNumber<uint64_t>(text);
        if (ms > kLongestTimeSeconds * 1000) return std::nullopt;
        // Multiplying before dividing keeps the truncation to the very end: 1500 ms gives 1500 *
        // 44100 / 1000 = 66150 pairs. The cap above keeps the product far below the 64-bit limit.
        return ms * kPairsPerSecond / 1000;
    }
    const size_t point = text.find('.');
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const std::string clock = text.substr(0, point);
    // A point needs digits after it, so "12." is refused. Nine digits at most keep the later
    // product of fraction and rate within 64 bits.
    if ((point != std::string::npos && !allDigits(fraction)) || fraction.size() > 9) return std::nullopt;
    // [hh:]mm:ss: a field after a colon has two digits and is below 60; the first may be empty
    // only in ".5".
    std::vector<std::string> fields;
    // Runs at least once, so an empty clock still yields one empty field. A trailing colon yields
    // an empty last field too, which the checks below refuse.
    for (size_t begin = 0;;) {
        const size_t colon = clock.find(':', begin);
        fields.push_back(clock.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin));
        if (colon == std::string::npos) break;
        begin = colon + 1;
    }
    if (fields.size() > 3) return std::nullopt;
    uint64_t seconds = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        // Reached by ".5": the empty clock counts as zero seconds and the fraction supplies the
        // rest.
        if (field.empty() && fields.size() == 1 && !fraction.empty()) continue;
        // Only the first field may be long, and it has no limit of 60, so "90:00" is a valid 5400
        // s. Nine digits keep the running total within 64 bits even after two multiplications by
        // 60.
        if (!allDigits(field) || field.size() > 9 || (i > 0 && field.size() != 2)) return std::nullopt;
        const uint64_t value = *parseNumber<uint64_t>(field);
        if (i > 0 && value >= 60) return std::nullopt;
        seconds = seconds * 60 + value;
    }
    if (seconds > kLongestTimeSeconds) return std::nullopt;
    uint64_t part = 0;
    uint64_t scale = 1;
    if (!fraction.empty()) {
        part = *parseNumber<uint64_t>(fraction);
        // The scale follows the number of digits, not the value, so ".05" is 5 over 100 while ".5"
        // is 5 over 10.
        for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    }
    return seconds * kPairsPerSecond + part * kPairsPerSecond / scale;
}

// Adds bits to *chips and *voices without clearing them, so repeated options build up and the
// caller must set the starting values. Names found before a bad word have already been added when
// this returns false.
bool RenderOptions::parseSounds(const std::string& list, uint32_t* chips, uint32_t* voices,
                                std::string* bad) {
    size_t pos = 0;
    // The comparison includes the end of the list so that an empty list or a trailing comma still
    // produces an empty word, which is then refused. For "a," the second round starts at 2, the
    // list's size, and finds "".
    while (pos <= list.size()) {
        const size_t comma = std::min(list.find(',', pos), list.size());
        const std::string word = list.substr(pos, comma - pos);
        const std::string name = lower(word);
        const std::vector<uint32_t>& bits = chipBits();
        // Chip names are tried before voice names, so a word that matched both would mean the
        // chip. The word is in lower case by now, so a chip name has to be lower case to match.
        const auto chip = std::find_if(bits.begin(), bits.end(),
                                       [&](uint32_t bit) { return name == quorv_chip_name(bit); });
        if (chip != bits.end()) {
            *chips |= *chip;
        } else {
            // An empty word is turned down here without asking the library. *bad is then empty
            // too, which is how parse() knows to report an empty name instead of an unknown one.
            const int voice = name.empty() ? -1 : quorv_voice_index(name.c_str());
            if (voice < 0) {
                *bad = word;
                return false;
            }
            *voices |= 1u << voice;
        }
        pos = comma + 1;
    }
    return true;
}

// Stops at the first error and returns with the options filled in only up to that point, so a
// caller must look at the error before using them.
RenderOptions::Result RenderOptions::parse(const std::vector<std::string>& input) {
    Result result;
    RenderOptions& o = result.options;
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell the number of processors; one job is used then.
    o.jobs = processors > 0 ? static_cast<unsigned>(processors) : 1;
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };

    // "--stems voices" and "--stems chips" as two words, as the help spells them.
    std::vector<std::string> args;
    // getopt_long takes an optional value only when it is attached with "=", so the two-word form
    // is joined first. Just the exact words "voices" and "chips" are joined: in "--stems song.vgm"
    // the second word remains a song.
    for (size_t i = 0; i < input.size(); ++i) {
        if (input[i] == "--") {
            // The "--" and what follows are copied untouched, so a song that happens to be named
            // "--stems" is not joined with the word after it.
            args.insert(args.end(), input.begin() + static_cast<std::ptrdiff_t>(i), input.end());
            break;
        }
        if (input[i] == "--stems" && i + 1 < input.size() &&
            (input[i + 1] == "voices" || input[i + 1] == "chips")) {
            args.push_back("--stems=" + input[++i]);
        } else {
            args.push_back(input[i]);
        }
    }
    // The program name fills slot 0 because getopt_long starts reading at index 1. argv points
    // into these strings, so storage must not grow or be changed once the pointers are taken, and
    // it has to outlive the loop.
    std::vector<std::string> storage = {"quorv-render"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    // The closing null follows the C convention for argv and is not counted in argc.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    bool clamp = false;
    bool intro = false;
    // Whether --loops and --fade were typed cannot be read back from the options, which hold
    // defaults otherwise; --intro needs to know it.
    bool loopsGiven = false;
    bool fadeGiven = false;
    // Empty means no --solo was given. A --solo that names only voices stores 0 here, which still
    // has to mute the rest.
    std::optional<uint32_t> soloChips;
    uint32_t soloVoices = 0;
    // Stops getopt_long from printing its own messages, since errors go back to the caller as
    // text.
    opterr = 0;
    optind = 0;  // glibc: start afresh
    for (;;) {
        const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (code == -1) break;
        // optarg is null for options without a value and for a plain --stems, whose empty value
        // then selects chips.
        const std::string value = optarg != nullptr ? optarg : "";
        const std::string given = argv[static_cast<size_t>(optind) - 1];
        // Writes the error itself, so a case that gets null back only has to return the result.
        auto time = [&](const char* what) -> std::optional<uint64_t> {
            const auto pairs = parseTime(value);
            if (!pairs) result.error = std::string(what) + " needs a time such as 90, 1:30 or 1:02:03.5";
            return pairs;
        };
        switch (code) {
            case '?':
                if (optopt != 0 && given.rfind("--", 0) == 0)
                    return fail(given.substr(0, given.find('=')) + " takes no value");
                if (optopt != 0) return fail(std::string("unknown option -") + static_cast<char>(optopt));
                return fail("unknown option " + given.substr(0, given.find('=')));
            // A value can be missing only at the end of the command line, so the last word read is
            // the option itself: a final "--fade" gives "--fade needs a value".
            case ':': return fail(given.substr(0, given.find('=')) + " needs " + valueName(optopt));
            case 'o':
                if (value.empty()) return fail("-o needs a file name");
                o.output = value;
                break;
            case 'd':
                if (value.empty()) return fail("-d needs a directory");
                o.directory = value;
                break;
            case kName:
                if (value.empty()) return fail("--name needs " + valueName(kName));
                o.nameTemplate = value;
                break;
            case kMkdir: o.makeDirectory = true; break;
            case 'n': o.noClobber = true; break;
            // -n and -y set the same flag, so the later one on the command line wins.
            case 'y': o.noClobber = false; break;
            case kStems:
                if (value.empty() || value == "chips") {
                    o.stems = StemKind::Chips;
                } else if (value == "voices") {
                    o.stems = StemKind::Voices;
                } else {
                    return fail("--stems takes 'chips' (the default) or 'voices'");
                }
                break;
            case kWrap: o.wrap = true; break;
            case kClamp: clamp = true; break;
            case kInfo: o.info = true; break;
            case kJson: o.json = true; break;
            case kBenchmark: o.benchmark = true; break;
            case 'p': o.play = true; break;
            case 'q': o.quiet = true; break;
            case 'h': o.help = true; break;
            case 'V': o.version = true; break;
            case kStart:
                // Stores the time and tests it in one step. The test is for the presence of a
                // time, not for its value, so "--start 0" is accepted.
                if (!(o.startPairs = time("--start"))) return result;
                break;
            case kDuration:
                if (!(o.durationPairs = time("--duration"))) return result;
                break;
            case kFade: {
                const auto pairs = time("--fade");
                if (!pairs) return result;
                // The 100-hour cap is 360000000 ms, well inside int32_t. The result is never
                // negative, so it cannot be mistaken for the default of -1.
                o.fadeMs = static_cast<int32_t>(*pairs * 1000 / kPairsPerSecond);
                fadeGiven = true;
                break;
            }
            case kFadeDelay: {
                const auto pairs = time("--fade-delay");
                if (!pairs) return result;
                o.fadeDelayMs =
                    static_cast<uint32_t>(std::min<uint64_t>(*pairs * 1000 / kPairsPerSecond, UINT32_MAX));
                break;
            }
            case kIntro: intro = true; break;
            case kLoops: {
                const auto n = parseNumber<uint32_t>(value);
                if (!n) return fail("--loops needs a whole number (0 = loop without end)");
                o.loops = *n;
                loopsGiven = true;
                break;
            }
            case kMute:
            case kSolo: {
                // Voices go straight into their final mask, but chips are collected here first,
                // because --solo must be recorded even when it names no chip.
                uint32_t chips = 0;
                std::string bad;
                if (!parseSounds(value, &chips, code == kMute ? &o.mutedVoices : &soloVoices, &bad)) {
                    return fail(std::string(code == kMute ? "--mute" : "--solo") + ": " +
                                (bad.empty() ? "an empty name in '" + value + "'"
                                             : "no chip or voice is called '" + bad + "'") +
                                " (chips: " + chipNames(", ") + "; voices: " + voiceRanges() + ")");
                }
                if (code == kMute) {
                    o.mutedChips |= chips;
                } else {
                    // Several --solo options add up: the sounds of all of them are kept.
                    soloChips = soloChips.value_or(0) | chips;
                }
                break;
            }
            case kSeekMode:
                if (value != "fast" && value != "exact")
                    return fail("--seek-mode takes 'exact' (the default) or 'fast'");
                o.fastSeek = value == "fast";
                break;
            case kBlock: {
                const auto n = parseNumber<uint32_t>(value);
                if (!n || *n == 0 || *n > kLargestBlock) {
                    return fail("--block needs a size in bytes from 1 to " + std::to_string(kLargestBlock));
                }
                o.blockBytes = *n;
                break;
            }
            case kRate: {
                const auto n = parseNumber<uint32_t>(value);
                if (!n || *n < 8000 || *n > 192000)
                    return fail("--rate needs a sample rate from 8000 to 192000");
                o.rate = *n;
                break;
            }
            case kBits: {
                const auto n = parseNumber<int>(value);
                if (!n || (*n != 16 && *n != 24)) return fail("--bits takes 16 or 24 (or use --float)");
                o.bits = *n;
                break;
            }
            case kFloat: o.floatSamples = true; break;
            case 'j': {
                const auto n = parseNumber<unsigned>(value);
                if (!n || *n == 0 || *n > 1024) return fail("-j needs a number of jobs from 1 to 1024");
                o.jobs = *n;
                break;
            }
            default: return fail("unknown option " + given);
        }
    }
    // getopt_long normally moves the words that are not options to the end, so songs may stand
    // between options and still arrive here in the order typed. A lone "-" counts as such a word.
    for (int i = optind; i < argc; ++i) {
        o.songs.push_back(argv[static_cast<size_t>(i)]);
    }
    // Returns ahead of the combination checks, so --help works beside options that conflict. A
    // malformed value earlier in the loop still fails.
    if (o.help || o.version) {
        return result;
    }

    // --solo is turned into muted voices, so nothing later needs to know about it. If voices 0 to
    // 3 exist and the named chip owns 0 and 1, keep is 0011, the full mask is 1111, and 1100 is
    // muted.
    if (soloChips) {
        // Everything not named is muted: voices of the chips named stay, and so do voices named.
        uint32_t keep = soloVoices;
        for (int v = 0; v < quorv_voice_count(); ++v) {
            if (quorv_voice_chip(v) & *soloChips) keep |= 1u << v;
        }
        // Adds to what --mute has set, so a voice named by both options stays muted. The shift
        // needs a voice count below 32, the width of the mask.
        o.mutedVoices |= ((1u << quorv_voice_count()) - 1) & ~keep;
    }
    if (clamp && o.wrap) return fail("--clamp and --wrap cannot be used together");
    if (intro) {
        // Spelling out the values --intro stands for is allowed, so "--intro --loops 1 --fade 0"
        // passes. The delay is judged by its value alone, so an explicit zero passes too.
        if ((loopsGiven && o.loops != 1) || (fadeGiven && o.fadeMs != 0) || o.fadeDelayMs != 0) {
            return fail("--intro is --loops 1 --fade 0: it takes no other --loops, --fade or --fade-delay");
        }
        o.loops = 1;
        o.fadeMs = 0;
    }
    if (o.benchmark && (!o.output.empty() || !o.directory.empty() || o.stems != StemKind::None || o.play)) {
        return fail("--benchmark writes nothing: it cannot be used with -o, -d, --stems or --play");
    }
    if (o.info && (o.benchmark || o.play)) return fail("--info cannot be used with --benchmark or --play");
    // --json by itself implies --info. This has to be settled before the check on -o with several
    // songs, which is waived when only facts are wanted.
    if (o.json && !o.benchmark) o.info = true;
    if (o.play && (!o.output.empty() || !o.directory.empty() || o.stems != StemKind::None)) {
        return fail("--play plays to the sound card: it cannot be used with -o, -d or --stems");
    }
    // Compares values, not whether the options were typed, so "--play --bits 16" is accepted.
    if (o.play && (o.rate != QUORV_RATE || o.bits != 16 || o.floatSamples)) {
        return fail("--play plays 44100 Hz 16-bit: --rate, --bits and --float are for files");
    }
    if (!o.output.empty() && !o.directory.empty()) return fail("-o and -d cannot be used together");
    if (!o.output.empty() && !o.nameTemplate.empty()) return fail("-o and --name cannot be used together");
    if (!o.info && !o.output.empty() && o.songs.size() > 1)
        return fail("-o takes one song; use -d DIR for several");
    if (o.stems != StemKind::None && o.output == "-")
        return fail("--stems writes files and cannot go to standard output");
    if (o.makeDirectory && o.directory.empty()) return fail("--mkdir needs -d DIR");
    if (std::count(o.songs.begin(), o.songs.end(), "-") > 1)
        return fail("standard input can be read only once");
    return result;
}

// Reads the same tables getopt_long is given, so an option added there shows up here without
// further work. Long names come first, then the letters.
std::vector<std::string> RenderOptions::optionNames() {
    std::vector<std::string> names;
    for (const option* o = kLongOptions; o->name != nullptr; ++o)
        names.push_back(std::string("--") + o->name);
    for (const char* c = kShortOptions; *c != '\0'; ++c) {
        // Colons in the string are marks for getopt, not options, so they are skipped, the leading
        // one included.
        if (*c != ':') names.push_back(std::string("-") + *c);
    }
    return names;
}

// The list of sounds comes from the library and its length is not fixed, so the --mute entry is
// wrapped when the text is built; the rest is literal text already broken into lines.
std::string RenderOptions::helpText() {
    // The column of an option's text, and the width the help keeps within.
    constexpr size_t kIndent = 23;
    constexpr size_t kWidth = 79;
    // Words after `head` (which ends at kIndent), wrapped onto lines indented to kIndent.
    auto wrapped = [&](std::string head, const std::string& words) {
        std::string line = std::move(head);
        std::string out;
        for (size_t at = 0; at < words.size();) {
            const size_t space = std::min(words.find(' ', at), words.size());
            const std::string word = words.substr(at, space - at);
            // The --mute head is 66 characters long, so a first word of 12 ends exactly at column
            // 79 and one of 13 moves to the next line. The second test stops a word wider than the
            // column from pushing out a blank line before it.
            if (line.size() + 1 + word.size() > kWidth && line.size() > kIndent) {
                out += line + "\n";
                line = std::string(kIndent, ' ') + word;
            } else {
                // A line that ends exactly at the indent already has its gap, so no further space
                // goes before its first word.
                line += (line.size() == kIndent ? "" : " ") + word;
            }
            // After the last word this goes past the end of the text, which ends the loop; the
            // line still being built is added on return.
            at = space + 1;
        }
        return out + line + "\n";
    };
    const std::string sounds = chipNames(", ") + " or voices " + voiceRanges();
    return R"(Usage: quorv-render [options] [SONG...]

Renders GYM, VGM and VGZ songs to audio files (44100 Hz, stereo, 16-bit unless
asked), plays them, or prints their facts. With no SONG, renders the embedded
demo to demo.wav. A SONG of - is read from standard input.

Output:
  -o, --output FILE    one song's output; .wav, .flac, .ogg, .raw (s16le) or -
                       for raw PCM on standard output; no extension means WAV
  -d, --dir DIR        write each song to DIR/NAME.wav (default: the current
                       directory); --mkdir creates DIR
      --name TEMPLATE  output names from tags: %t title, %g game, %a author,
                       %s system, %y year, %n file name, %i number in the
                       batch, %% a percent sign (.wav added)
  -n, --no-clobber     skip songs whose output exists
  -y, --overwrite      overwrite outputs that exist (the default; undoes -n)
      --stems [voices] one more file per chip the song uses (NAME.fm.wav ...),
                       or with 'voices' per voice it sounds (NAME.fm1.wav ...)
      --rate HZ        resample to HZ (8000-192000), best quality
      --bits 24        24-bit WAV or FLAC;  --float: 32-bit float WAV
  -j, --jobs N         render N songs at once (default: one per processor)

Playback:
      --start TIME     start here (exact: the samples of the whole render)
      --seek-mode fast the player's fast seek for --start (approximate)
      --duration TIME  stop after this long
      --loops N        play the loop section N times (default 2; 0: no end)
      --fade TIME      fade after the last loop (default: the player's own
                       10 s; 0 ends at the loop's end)
      --fade-delay T   play on for T after the last loop before the fade
      --intro          play once to the loop's end, no fade (= --loops 1
                       --fade 0)
)" + wrapped("      --mute LIST      leave chips or voices out, comma-separated:", sounds) +
           R"(      --solo LIST      keep only these chips or voices (--info lists a song's)
      --wrap           wrap the chips' sum modulo 2^16 as the module does
      --clamp          saturate the chips' sum instead (the default)
  -p, --play           play to the sound card: space pauses, left and right
                       seek 10 s, n plays the next song, q quits
      --block BYTES    render in blocks of BYTES (default 4096; same PCM)

Information:
      --info           print each song's facts and tags instead of rendering
      --json           the same as JSON; with --benchmark, its table as JSON
      --benchmark      render to nowhere and print speed figures per song
  -q, --quiet          no progress and no notes
  -h, --help           this text
  -V, --version        the program's and the library's versions

TIME is seconds (90, 12.5), [hh:]mm:ss[.frac] (1:30) or milliseconds (500ms).
Exit status: 0 when every song rendered, 1 when any song or output failed,
2 for a usage error, 130 (SIGINT), 143 (SIGTERM) or 129 (SIGHUP) when a signal
stopped it; a second signal ends it at once.
)";
}

}  // namespace quorv
