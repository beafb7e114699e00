// Finds a function of a library loaded on first use (see GenerateStubs.cmake): called from the common
// path of the generated entries with the function's name and the entry's slot, returns the function's
// address and keeps it in the slot for the next call.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
extern const char vantrel_on_demand_library[];

[[gnu::visibility("hidden")]] void* vantrel_on_demand_address(const char* name, void** slot);
}

namespace {

[[noreturn]] void cannotGoOn(const char* what, const char* name)
{
    const char* reason = dlerror();
    std::fprintf(stderr, "vantrel: %s %s: %s\n", what, name, reason ? reason : "not found");
    std::abort();
}

void* library()
{
    // Loaded once, by whichever thread calls first; never unloaded.
    static void* const handle = [] {
        void* h = dlopen(vantrel_on_demand_library, RTLD_NOW | RTLD_LOCAL);
        if (!h)
            cannotGoOn("cannot load", vantrel_on_demand_library);
        return h;
    }();
    return handle;
}

}

extern "C" void* vantrel_on_demand_address(const char* name, void** slot)
{
    void* address = dlsym(library(), name);
    if (!address)
        cannotGoOn("cannot find", name);
    __atomic_store_n(slot, address, __ATOMIC_RELEASE);
    return address;
}
