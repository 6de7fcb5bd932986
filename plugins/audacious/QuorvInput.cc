/* The Audacious input plug-in: GYM, VGM and VGZ songs by extension and content, their header texts,
 * length and chips in the playlist, playback with exact seeks, and the loops, fade, clamp and
 * muted voices in its preferences, all through the public C API. A song is read whole into
 * memory (both are whole-file formats), up to QUORV_PLUGIN_MAX_FILE_BYTES.
 *
 * Other input plug-ins take these files too (by extension, and some by content), so this one asks
 * to be tried first: Audacious tries the plug-ins that claim a file's extension, or all of them
 * for a file whose extension none claims, in the order of their priority, 0 first, and takes the
 * first whose content check says yes.
 */
#include "PluginSupport.h"

#include <libaudcore/audstrings.h>
#include <libaudcore/interface.h>
#include <libaudcore/plugin.h>
#include <libaudcore/preferences.h>
#include <libaudcore/runtime.h>

#include <cstring>
#include <string>

namespace {

// The defaults, the preference widgets and configuredSettings share this section name; if one
// differed, a changed preference would be stored where nothing reads it.
constexpr const char* configSection = "quorv";

// Pairs per write to the output: about 46 ms.
constexpr size_t pairsPerWrite = 2048;

// The settings from the configuration: defaults as quorv-render's.
quorv_plugin_settings configuredSettings() {
    quorv_plugin_settings settings;
    quorv_plugin_default_settings(&settings);
    settings.loops = static_cast<uint32_t>(aud::max(0, aud_get_int(configSection, "loops")));
    if (!aud_get_bool(configSection, "module_fade"))
        settings.fade_ms = aud::max(0, aud_get_int(configSection, "fade_ms"));
    settings.clamp = aud_get_bool(configSection, "clamp") ? 1 : 0;
    char bad[64];
    if (quorv_plugin_parse_mute(aud_get_str(configSection, "mute"), &settings, bad, sizeof bad) != 0) {
        char names[256];
        quorv_plugin_mute_names(names, sizeof names);
        AUDWARN("quorv: no voice or chip is called \"%s\"; nothing is muted (names: %s)\n", bad, names);
    }
    return settings;
}

// Opens the song in file; on failure returns null and the one-line reason.
quorv_song* openSong(VFSFile& file, String& error) {
    const int64_t size = file.fsize();
    if (size > static_cast<int64_t>(QUORV_PLUGIN_MAX_FILE_BYTES)) {
        error = String(str_printf("the song is larger than %u MiB, the most this plug-in reads",
                                  static_cast<unsigned>(QUORV_PLUGIN_MAX_FILE_BYTES >> 20)));
        return nullptr;
    }
    const Index<char> bytes = file.read_all();
    if (bytes.len() > static_cast<int>(QUORV_PLUGIN_MAX_FILE_BYTES)) {
        error = String("the song is larger than the most this plug-in reads");
        return nullptr;
    }
    quorv_song* song = nullptr;
    const quorv_status status = quorv_open_memory(bytes.begin(), static_cast<size_t>(bytes.len()), &song);
    if (status != QUORV_OK) {
        error = String(quorv_open_error_text());
        return nullptr;
    }
    return song;
}

// Tags are null for a plain song and may be empty under a header; either way the tuple's field is
// left as it was.
void setText(Tuple& tuple, Tuple::Field field, const char* text) {
    if (text != nullptr && text[0] != '\0') tuple.set_str(field, text);
}

bool hasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// "Logged with EMULATOR by DUMPER" for a GYM song; "SYSTEM; logged by LOGGER" for a VGM song,
// whose tag names the person who logged it in both fields; "" when the song says none of it.
std::string description(const quorv_song* song) {
    const char* system = quorv_get_tag(song, QUORV_TAG_SYSTEM);
    const char* emulator = quorv_get_tag(song, QUORV_TAG_EMULATOR);
    const char* dumper = quorv_get_tag(song, QUORV_TAG_DUMPER);
    std::string logged;
    if (hasText(emulator) && !(hasText(dumper) && std::strcmp(emulator, dumper) == 0))
        logged += std::string(" with ") + emulator;
    if (hasText(dumper)) logged += std::string(" by ") + dumper;
    if (logged.empty()) return hasText(system) ? system : "";
    return hasText(system) ? std::string(system) + "; logged" + logged : "Logged" + logged;
}

}  // namespace

class QuorvInput : public InputPlugin {
public:
    static const char about[];
    static const char* const extensions[];
    static const char* const defaults[];
    static const PreferencesWidget widgets[];
    static const PluginPreferences preferences;

    static constexpr PluginInfo info = {"GYM and VGM songs (quorv)", nullptr, about, &preferences, 0};

    constexpr QuorvInput() : InputPlugin(info, InputInfo().with_exts(extensions).with_priority(0)) {}

    bool init() override {
        aud_config_set_defaults(configSection, defaults);
        return true;
    }

    // From the file's first bytes: a VGM or VGZ song, or what the library takes for a GYM song (a
    // GYMX file cut short too, so that playing it says why it does not play).
    bool is_our_file(const char*, VFSFile& file) override {
        uint8_t head[QUORV_PROBE_BYTES];
        const int64_t read = file.fread(head, 1, sizeof head);
        const size_t size = read > 0 ? static_cast<size_t>(read) : 0;
        quorv_status status;
        quorv_form form;
        return quorv_plugin_is_vgm(head, size) || (size > 0 && quorv_plugin_is_gym(head, size, &status, &form));
    }

    bool read_tag(const char* filename, VFSFile& file, Tuple& tuple, Index<char>*) override {
        String error;
        quorv_song* song = openSong(file, error);
        if (song == nullptr) {
            AUDERR("%s: %s\n", filename, (const char*)error);
            return false;
        }
        quorv_plugin_settings settings = configuredSettings();
        quorv_plugin_apply(song, &settings);
        setText(tuple, Tuple::Title, quorv_get_tag(song, QUORV_TAG_TITLE));
        setText(tuple, Tuple::Album, quorv_get_tag(song, QUORV_TAG_GAME));
        setText(tuple, Tuple::Artist, quorv_get_tag(song, QUORV_TAG_PUBLISHER));
        setText(tuple, Tuple::Comment, quorv_get_tag(song, QUORV_TAG_COMMENT));
        setText(tuple, Tuple::Description, description(song).c_str());
        const char* date = quorv_get_tag(song, QUORV_TAG_DATE);
        setText(tuple, Tuple::Date, date);
        int year = 0, month = 0, day = 0;
        if (quorv_plugin_date(date, &year, &month, &day) > 0) tuple.set_int(Tuple::Year, year);
        const uint64_t lengthMs = quorv_length_ms(song);
        if (lengthMs != QUORV_ENDLESS && lengthMs <= 0x7FFFFFFF) tuple.set_int(Tuple::Length, static_cast<int>(lengthMs));
        char codec[64];
        quorv_plugin_codec_text(song, codec, sizeof codec);
        tuple.set_format(codec, 2, QUORV_RATE, QUORV_RATE * 32 / 1000);
        quorv_close(song);
        return true;
    }

    bool play(const char* filename, VFSFile& file) override {
        String error;
        quorv_song* song = openSong(file, error);
        if (song == nullptr) {
            AUDERR("%s: %s\n", filename, (const char*)error);
            aud_ui_show_error(str_printf("Cannot play %s: %s", filename, (const char*)error));
            return false;
        }
        quorv_plugin_settings settings = configuredSettings();
        quorv_plugin_apply(song, &settings);

        open_audio(FMT_S16_NE, QUORV_RATE, 2);
        int16_t pcm[pairsPerWrite * 2];
        while (!check_stop()) {
            const int seekMs = check_seek();
            if (seekMs >= 0) quorv_seek_ms(song, static_cast<uint64_t>(seekMs), QUORV_SEEK_EXACT, nullptr);
            size_t written = 0;
            quorv_render(song, pcm, pairsPerWrite, &written);
            if (written == 0) break;
            write_audio(pcm, static_cast<int>(written * 4));
        }
        quorv_close(song);
        return true;
    }
};

const char QuorvInput::about[] =
    "Plays GYM and VGM music logs: register streams for the YM2612, SN76489 and YM2413 chips, GYM in "
    "1/60 s frames (plain, with a GYMX header or packed), VGM timed to the sample (VGZ: compressed "
    "with gzip).";

const char* const QuorvInput::extensions[] = {"gym", "vgm", "vgz", nullptr};

// Keys and values alternate up to the closing null. fade_ms has no effect while module_fade is
// TRUE.
const char* const QuorvInput::defaults[] = {
    "loops", "2", "module_fade", "TRUE", "fade_ms", "10000", "clamp", "TRUE", "mute", "", nullptr};

const PreferencesWidget QuorvInput::widgets[] = {
    WidgetSpin("Loops:", WidgetInt(configSection, "loops"), {0, 99, 1, "(0: without end; takes effect at the next song)"}),
    WidgetCheck("Fade out over 10 s after the last loop, as the original player does",
                WidgetBool(configSection, "module_fade")),
    WidgetSpin("Otherwise fade out over:", WidgetInt(configSection, "fade_ms"), {0, 600000, 500, "ms"}, WIDGET_CHILD),
    WidgetCheck("Saturate the mix (off: wrap around as the original player does)",
                WidgetBool(configSection, "clamp")),
    WidgetEntry("Mute (fm1..fm6, dac, psg1..psg3, noise, opll1..opll9, bd, sd, tom, cym, hh, or fm, psg, opll):",
                WidgetString(configSection, "mute")),
};

const PluginPreferences QuorvInput::preferences = {{widgets}, nullptr, nullptr, nullptr};

// Audacious finds the plug-in by this symbol name, so it must stay exported even when the build
// hides symbols by default.
__attribute__((visibility("default"))) QuorvInput aud_plugin_instance;
