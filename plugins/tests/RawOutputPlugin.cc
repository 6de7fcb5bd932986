/* A test output plug-in for Audacious: writes the PCM it is given, S16 native-endian as the
 * input plug-in opened it, to files instead of a sound card, as fast as it comes.
 *
 * QUORV_RAW_OUT=PREFIX: each stretch of playback goes to PREFIX.0, PREFIX.1, ... (a flush, as a
 * seek makes, starts the next file). QUORV_RAW_HOLD=BYTES and QUORV_RAW_HOLD_FILES=N: in the first
 * N files, once BYTES have been written, take nothing more and create PREFIX.K.held, until a flush;
 * a test seeks then, while playback is still going on.
 */
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex mutex;
FILE* out = nullptr;
int fileIndex = 0;
long long written = 0;
bool heldMarked = false;

std::string prefix() {
    const char* p = std::getenv("QUORV_RAW_OUT");
    return p != nullptr ? p : "/dev/null";
}
long long holdBytes() {
    const char* p = std::getenv("QUORV_RAW_HOLD");
    return p != nullptr ? std::atoll(p) : -1;
}
int holdFiles() {
    const char* p = std::getenv("QUORV_RAW_HOLD_FILES");
    return p != nullptr ? std::atoi(p) : 0;
}

// Opens the next file; called with the mutex held.
void nextFile() {
    if (out != nullptr) std::fclose(out);
    const std::string path = prefix() + "." + std::to_string(fileIndex++);
    out = std::fopen(path.c_str(), "wb");
    written = 0;
    heldMarked = false;
}

// Whether the current file is held; marks it once. Called with the mutex held.
bool held() {
    if (fileIndex - 1 >= holdFiles() || holdBytes() < 0 || written < holdBytes()) return false;
    if (!heldMarked) {
        const std::string marker = prefix() + "." + std::to_string(fileIndex - 1) + ".held";
        if (FILE* f = std::fopen(marker.c_str(), "wb")) std::fclose(f);
        heldMarked = true;
    }
    return true;
}

}  // namespace

class RawOutput : public OutputPlugin {
public:
    static constexpr PluginInfo info = {"Raw file output (tests)", nullptr, nullptr, nullptr, 0};
    constexpr RawOutput() : OutputPlugin(info, 10) {}

    StereoVolume get_volume() override { return {100, 100}; }
    void set_volume(StereoVolume) override {}

    bool open_audio(int format, int rate, int channels, String& error) override {
        if (format != FMT_S16_NE || rate != 44100 || channels != 2) {
            error = String("the test output takes 44100 Hz stereo S16 only");
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex);
        nextFile();
        return out != nullptr;
    }
    void close_audio() override {
        std::lock_guard<std::mutex> lock(mutex);
        if (out != nullptr) std::fclose(out);
        out = nullptr;
    }
    void period_wait() override {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!held()) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int write_audio(const void* data, int size) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (out == nullptr || held()) return 0;
        const int taken = static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(size), out));
        std::fflush(out);
        written += taken;
        return taken;
    }
    void drain() override {}
    int get_delay() override { return 0; }
    void pause(bool) override {}
    void flush() override {
        std::lock_guard<std::mutex> lock(mutex);
        nextFile();
    }
};

__attribute__((visibility("default"))) RawOutput aud_plugin_instance;
