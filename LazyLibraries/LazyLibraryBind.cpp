// Binds one lazily loaded function on its first call (see LazyLibraryResolve.S
// and scripts/lazy-library-stubs.py, which writes the tables read here): loads
// its library once, looks the function up and puts its address in the slot its
// stub jumps through, so later calls go straight to the library.

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern "C" {

struct KivoLazySymbol {
    const char* name;
    const char* version; // null when the program takes the library's default
    std::uint64_t library;
};

extern void* kivo_lazy_slots[];
extern void* kivo_lazy_library_handles[];
extern const KivoLazySymbol kivo_lazy_symbols[];
extern const char* const kivo_lazy_library_names[];

void* kivo_lazy_bind(std::uint64_t index) __attribute__((visibility("hidden")));
}

namespace {

// Ends the program the way the dynamic loader would have at start, only later:
// the user is told which library is missing.
[[noreturn]] void lazyLibraryFailure(const char* what, const char* library, const char* symbol, const char* detail)
{
    std::fprintf(stderr, "%s: error while loading shared libraries: %s %s (needed for %s): %s\n",
        program_invocation_short_name, what, library, symbol, detail ? detail : "unknown error");
    std::_Exit(127);
}

std::mutex lazyLibraryLoadMutex;

void* lazyLibraryHandle(std::uint64_t library, const char* symbol)
{
    void** handle = &kivo_lazy_library_handles[library];
    if (void* loaded = __atomic_load_n(handle, __ATOMIC_ACQUIRE))
        return loaded;
    // Two threads' first calls into one library: one loads, the other waits.
    std::lock_guard lock(lazyLibraryLoadMutex);
    void* loaded = __atomic_load_n(handle, __ATOMIC_ACQUIRE);
    if (!loaded) {
        loaded = dlopen(kivo_lazy_library_names[library], RTLD_NOW | RTLD_LOCAL);
        if (!loaded)
            lazyLibraryFailure("cannot load", kivo_lazy_library_names[library], symbol, dlerror());
        __atomic_store_n(handle, loaded, __ATOMIC_RELEASE);
    }
    return loaded;
}

}

void* kivo_lazy_bind(std::uint64_t index)
{
    // The function being called has not run yet: it must see the caller's errno.
    const int savedErrno = errno;
    const KivoLazySymbol& symbol = kivo_lazy_symbols[index];
    void* handle = lazyLibraryHandle(symbol.library, symbol.name);
    void* address = symbol.version ? dlvsym(handle, symbol.name, symbol.version) : nullptr;
    if (!address)
        address = dlsym(handle, symbol.name);
    if (!address)
        lazyLibraryFailure("no function in", kivo_lazy_library_names[symbol.library], symbol.name, dlerror());
    // A whole aligned word: a thread reading the slot sees the stub's first
    // target or the function, never a torn value.
    __atomic_store_n(&kivo_lazy_slots[index], address, __ATOMIC_RELEASE);
    errno = savedErrno;
    return address;
}
