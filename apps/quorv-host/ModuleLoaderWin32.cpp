/*
 * Implements the loader with the Windows library calls. load() turns a failure into readable text
 * and a success into an object that owns the library handle until its destructor frees it.
 */
#include "ModuleLoader.hpp"

#include <windows.h>

namespace quorv {

namespace {

std::string systemMessage(DWORD code) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  code, 0, text, sizeof text, nullptr);
    // System messages end in a line break, which would split the host's one-line error report.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) {
        text[--length] = '\0';
    }
    // Codes without a system text still give a reason, for example "error 126".
    return length > 0 ? std::string(text) : "error " + std::to_string(code);
}

}  // namespace

std::unique_ptr<ModuleLoader> ModuleLoader::load(const std::string& path, std::string* error) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        *error = systemMessage(GetLastError());
        return nullptr;
    }
    return std::unique_ptr<ModuleLoader>(new ModuleLoader(reinterpret_cast<void*>(library)));
}

// load() builds a loader only around a non-null handle. Addresses from symbol() are dead once this
// has run.
ModuleLoader::~ModuleLoader() { FreeLibrary(reinterpret_cast<HMODULE>(library_)); }

void* ModuleLoader::symbol(const char* name) const {
    // GetProcAddress hands back a generic function pointer; the caller casts it to the export's type.
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library_), name));
}

}  // namespace quorv
