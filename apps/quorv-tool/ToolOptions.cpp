/*
 * Reads the command line in two stages. One pass from left to right sorts the arguments into
 * command, songs and options, and checks each value on its own; then a run of checks refuses
 * combinations that do not fit the command. The first problem found puts its text in *error and
 * ends the parse with no options returned. The order of the later checks matters, because convert
 * moves its second path into the output field that the checks after it look at.
 */
#include "quorv-tool/ToolOptions.hpp"

#include <quorv/quorv.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quorv {

namespace {

// The tag options, in quorv_tag order.
constexpr const char* kTagOptions[] = {"--title",  "--game",    "--publisher", "--emulator",
                                       "--dumper", "--comment", "--system",    "--date"};

// Succeeds only when the whole text is a number from 1 to 256, so "12x" is refused because the
// conversion stops at the x. On failure *jobs keeps its old value.
bool parseJobs(const std::string& text, uint32_t* jobs) {
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a bad number.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // The minus sign needs its own test: strtoul accepts it and wraps the result round to an
    // unsigned value, which could land inside the range.
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > 256 || text[0] == '-') {
        return false;
    }
    *jobs = static_cast<uint32_t>(value);
    return true;
}

// Seconds (a decimal number from 0.1 to 600) in frames of 1/60 s, rounded to the nearest.
bool parseSeconds(const std::string& text, uint32_t* frames) {
    char* end = nullptr;
    // For example, "1.5" becomes 90 frames; the limits 0.1 and 600 become 6 and 36000.
    const double seconds = std::strtod(text.c_str(), &end);
    // The range test is written as a negated "inside" test because strtod also reads "nan": each
    // comparison with NaN is false, so this form refuses it, where "seconds < 0.1 || seconds >
    // 600" would let it through.
    if (text.empty() || *end != '\0' || !(seconds >= 0.1 && seconds <= 600)) {
        return false;
    }
    *frames = static_cast<uint32_t>(std::lround(seconds * 60));
    return true;
}

}  // namespace

// One static string, not to be freed. The option names are spelled out again in
// parseToolOptions(), so a change to an option has to be made in both.
const char* toolUsage() {
    return "usage: quorv-tool COMMAND [OPTIONS] SONG...\n"
           "\n"
           "Commands:\n"
           "  loop      find the loop of songs recorded past it; with --write or --in-place, write\n"
           "            the song with its loop marked and the recording cut after its first pass\n"
           "  tag       print a song's texts, or set them (a plain GYM becomes GYMX; a VGM or VGZ\n"
           "            song keeps every byte but its GD3 tag)\n"
           "  pack      pack the GYMX payload with zlib (a plain GYM becomes GYMX)\n"
           "  unpack    store the GYMX payload unpacked (a plain GYM becomes GYMX)\n"
           "  convert   convert IN OUT: a GYM song to VGM (.vgm, .vgz) or a VGM song to GYM (.gym,\n"
           "            .gymx); what OUT cannot hold is dropped with a note\n"
           "\n"
           "Options:\n"
           "  -w, --write OUT    write to OUT (for several songs: an existing folder, each song\n"
           "                     under its own name)\n"
           "  -i, --in-place     replace each song (a new file written beside it, then renamed)\n"
           "  -y                 replace an output that exists\n"
           "  -n, --dry-run      say what would be written, write nothing\n"
           "  -j, --jobs N       work on N songs at once (worker processes; default 1)\n"
           "  --force            loop: look for a loop in a song that has a loop point\n"
           "  --min-period SEC   loop: shorter periods are silence or a held tone (default 1)\n"
           "  --title T, --game G, --publisher P, --emulator E, --dumper D, --comment C\n"
           "                     tag: set a text (UTF-8; a GYMX header's in Latin-1; a VGM song's\n"
           "                     GD3 texts: publisher is the author, dumper the person who logged it,\n"
           "                     comment the notes)\n"
           "  --system S, --date D\n"
           "                     tag: set a VGM song's system or release date\n"
           "  --japanese         tag: print or set a VGM song's Japanese title, game, system and\n"
           "                     author in place of the English ones\n"
           "  --clocks standard  convert: the standard clocks (7670453, 3579545 Hz), not the GYM\n"
           "                     design's\n"
           "  --pack             convert: pack a .gymx output with zlib\n"
           "  -h, --help         this help\n"
           "  --version          the program's and the library's version\n"
           "\n"
           "Exit status: 0 all done, 1 a song failed, 2 usage.\n";
}

std::optional<ToolOptions> parseToolOptions(int argc, char** argv, std::string* error) {
    ToolOptions options;
    // Needs argc to be at least 1, since the program's name is skipped.
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t at = 0;
    // Takes the next argument whatever it looks like and moves the position past it: "--title
    // --force" sets the title to "--force" and does not turn on force. At the end of the list it
    // sets *error and leaves *out alone.
    const auto value = [&](const std::string& name, std::string* out) {
        if (at + 1 >= args.size()) {
            *error = name + " needs a value";
            return false;
        }
        *out = args[++at];
        return true;
    };
    bool commandSeen = false;
    bool onlySongs = false;
    for (; at < args.size(); ++at) {
        const std::string& arg = args[at];
        std::string text;
        // An empty argument and a lone "-" count as words, not options. The first word is the
        // command and each later one a song, so options may stand before, between or after them.
        if (onlySongs || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!commandSeen) {
                static const std::pair<const char*, ToolCommand> kCommands[] = {{"loop", ToolCommand::Loop},
                                                                                {"tag", ToolCommand::Tag},
                                                                                {"pack", ToolCommand::Pack},
                                                                                {"unpack",
                                                                                 ToolCommand::Unpack},
                                                                                {"convert",
                                                                                 ToolCommand::Convert}};
                bool known = false;
                for (const auto& [name, command] : kCommands) {
                    if (arg == name) {
                        options.command = command;
                        known = true;
                    }
                }
                // This ends the parse at once, so an unknown command is reported even when --help
                // follows it.
                if (!known) {
                    *error = "unknown command '" + arg + "' (loop, tag, pack, unpack or convert)";
                    return std::nullopt;
                }
                commandSeen = true;
            } else {
                options.songs.push_back(arg);
            }
            continue;
        }
        // From here on a song whose name begins with "-" is taken as a word. If no command has
        // been seen yet, the next word is still the command.
        if (arg == "--") {
            onlySongs = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "-w" || arg == "--write") {
            if (!value(arg, &options.output)) return std::nullopt;
            // An empty output means "not given" to writes() and to the checks below, so an empty
            // path has to be stopped here or the option would be silently ignored.
            if (options.output.empty()) {
                *error = arg + " needs a path";
                return std::nullopt;
            }
        } else if (arg == "-i" || arg == "--in-place") {
            options.inPlace = true;
        } else if (arg == "-y") {
            options.overwrite = true;
        } else if (arg == "-n" || arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--clocks") {
            if (!value(arg, &text)) return std::nullopt;
            if (text != "standard" && text != "design") {
                *error = "--clocks takes 'standard' or 'design', not '" + text + "'";
                return std::nullopt;
            }
            // "design" names the default, and can undo an earlier "--clocks standard": the last
            // one given wins.
            options.standardClocks = text == "standard";
        } else if (arg == "--japanese") {
            options.japanese = true;
        } else if (arg == "--pack") {
            options.pack = true;
        } else if (arg == "--force") {
            // The number may also be attached: "-j4" leaves "4" for parseJobs(), while "-jx" gets
            // here too and is refused there with the message about jobs.
            options.force = true;
        } else if (arg == "-j" || arg == "--jobs" || (arg.rfind("-j", 0) == 0 && arg.rfind("--", 0) != 0)) {
            if (arg == "-j" || arg == "--jobs") {
                if (!value(arg, &text)) return std::nullopt;
            } else {
                text = arg.substr(2);
            }
            if (!parseJobs(text, &options.jobs)) {
                *error = "-j needs a number of jobs from 1 to 256, not '" + text + "'";
                return std::nullopt;
            }
        } else if (arg == "--min-period") {
            if (!value(arg, &text)) return std::nullopt;
            if (!parseSeconds(text, &options.minPeriodFrames)) {
                *error = "--min-period needs seconds from 0.1 to 600, not '" + text + "'";
                return std::nullopt;
            }
        } else {
            bool tag = false;
            // The position in kTagOptions is also the slot in options.tags, so the two must keep
            // the same order and length. The loop runs on after a match; arg still refers to the
            // option's name, although value() has moved the position.
            for (int t = 0; t < 8; ++t) {
                if (arg == kTagOptions[t]) {
                    if (!value(arg, &text)) return std::nullopt;
                    // An empty value still fills the slot, so setsTags() counts it as a text to
                    // set, unlike an option that was not given.
                    options.tags[t] = text;
                    tag = true;
                }
            }
            if (!tag) {
                *error = "unknown option '" + arg + "'";
                return std::nullopt;
            }
        }
    }
    // Done before the checks below so that --help and --version need neither a command nor a song.
    // A bad argument anywhere in the list has already ended the parse by now.
    if (options.help || options.version) {
        return options;
    }
    if (!commandSeen) {
        *error = "no command given (loop, tag, pack, unpack or convert)";
        return std::nullopt;
    }
    if (options.songs.empty()) {
        *error = "no song given";
        return std::nullopt;
    }
    // "convert a.gym b.vgm" arrives as two songs; the second becomes the output and one song is
    // left. This comes after the test for no songs and before the tests of writes(), which then
    // see convert's output like one from --write.
    if (options.command == ToolCommand::Convert) {
        if (options.songs.size() != 2 || options.inPlace || !options.output.empty()) {
            *error = "convert takes one song and the file to write: convert IN OUT";
            return std::nullopt;
        }
        options.output = options.songs[1];
        options.songs.pop_back();
    } else if (options.standardClocks || options.pack) {
        *error = "--clocks and --pack belong to convert";
        return std::nullopt;
    }
    if (options.inPlace && !options.output.empty()) {
        *error = "--write and --in-place exclude each other";
        return std::nullopt;
    }
    // --japanese is refused for other commands even without a text to set, since it also chooses
    // which texts tag prints.
    if ((options.setsTags() || options.japanese) && options.command != ToolCommand::Tag) {
        *error = "texts are set by the tag command";
        return std::nullopt;
    }
    // These commands exist to produce a song, so they need a destination or a dry run. loop may go
    // without, and then has no target to write to; tag without a text only prints.
    if ((options.command == ToolCommand::Pack || options.command == ToolCommand::Unpack ||
         (options.command == ToolCommand::Tag && options.setsTags())) &&
        !options.writes() && !options.dryRun) {
        *error = "give --write OUT or --in-place (or --dry-run) to say where the song goes";
        return std::nullopt;
    }
    // --japanese alone is not a text to set, so it does not allow writing either.
    if (options.command == ToolCommand::Tag && !options.setsTags() && options.writes()) {
        *error = "tag writes only with a text to set (--title, --game, ...)";
        return std::nullopt;
    }
    return options;
}

}  // namespace quorv
