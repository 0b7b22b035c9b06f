#pragma once

// A shared object that the executable does not name, opened on the first use
// of its functions. Only for the platform's own sources.

#include <dlfcn.h>

#include <string>

namespace zode::platform {

// The library's functions; when `ok` is false, `why` says what failed.
template <typename Functions>
struct LoadedLibrary {
    Functions functions{};
    bool ok = false;
    std::string why;
};

// Binds functions of an open library by their names; the first one missing
// gives the error text.
class SymbolBinder {
public:
    SymbolBinder(void* library, const char* soname, std::string& why) : library_(library), soname_(soname), why_(why) {}

    template <typename F>
    void operator()(const char* name, F& slot) {
        slot = reinterpret_cast<F>(::dlsym(library_, name));
        if (slot) return;
        ok_ = false;
        if (why_.empty()) why_ = std::string(soname_) + " has no " + name;
    }
    bool ok() const { return ok_; }

private:
    void* library_;
    const char* soname_;
    std::string& why_;
    bool ok_ = true;
};

// Opens `soname` and lets `bind_all` (binder, functions) bind every function.
template <typename Functions, typename BindAll>
LoadedLibrary<Functions> load_library(const char* soname, BindAll bind_all) {
    LoadedLibrary<Functions> out;
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* text = ::dlerror();
        out.why = text ? text : std::string(soname) + " could not be loaded";
        return out;
    }
    SymbolBinder bind(library, soname, out.why);
    bind_all(bind, out.functions);
    out.ok = bind.ok();
    return out;
}

}  // namespace zode::platform
