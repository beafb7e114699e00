// Finds a function of a library loaded on first use (see GenerateStubs.cmake): called from the common
// path of the generated entries with the entry's index, returns the function's address and keeps it in
// the entry's slot for the next call.

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
extern const char vantrel_on_demand_library[];
extern const std::uint64_t vantrel_on_demand_count;
extern const std::uint32_t vantrel_on_demand_name_offsets[];
extern const char vantrel_on_demand_names[];
extern void* vantrel_on_demand_addresses[];

[[gnu::visibility("hidden")]] void* vantrel_on_demand_address(std::size_t index);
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

extern "C" void* vantrel_on_demand_address(std::size_t index)
{
    if (index >= vantrel_on_demand_count)
        std::abort();
    const char* name = vantrel_on_demand_names + vantrel_on_demand_name_offsets[index];
    void* address = dlsym(library(), name);
    if (!address)
        cannotGoOn("cannot find", name);
    __atomic_store_n(&vantrel_on_demand_addresses[index], address, __ATOMIC_RELEASE);
    return address;
}
