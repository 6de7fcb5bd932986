#include "ModuleLoader.hpp"

#include <dlfcn.h>

namespace quorv {

std::unique_ptr<ModuleLoader> ModuleLoader::load(const std::string& path, std::string* error) {
    // A bare name would send dlopen through the library search path; a host names a file.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "cannot load";
        return nullptr;
    }
    return std::unique_ptr<ModuleLoader>(new ModuleLoader(library));
}

ModuleLoader::~ModuleLoader() { dlclose(library_); }

void* ModuleLoader::symbol(const char* name) const { return dlsym(library_, name); }

}  // namespace quorv
