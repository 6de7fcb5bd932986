// ModuleLoader: loads the module as a dynamic library and finds its export, the one part of the
// test host that differs between platforms (LoadLibrary/GetProcAddress on Windows, dlopen/dlsym
// elsewhere). The library stays loaded while the loader lives.
#pragma once

#include <memory>
#include <string>

namespace quorv {

class ModuleLoader {
public:
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // Null on failure, with the system's reason in *error.
    static std::unique_ptr<ModuleLoader> load(const std::string& path, std::string* error);

    // The address of an exported function, or null when the library has no export of that
    // exact (undecorated) name.
    void* symbol(const char* name) const;

private:
    explicit ModuleLoader(void* library) : library_(library) {}
    void* library_;
};

}  // namespace quorv
