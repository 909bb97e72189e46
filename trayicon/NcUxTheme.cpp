/*
 * Loads the visual-styles library on demand and binds each NcUxTheme function object to its
 * export, all under one process-wide lock. InitThemeLibrary and FreeThemeLibrary keep a reference
 * count. Only an init that finds the library unloaded opens it, and only the drop to zero clears
 * the functions and closes it. A separate start-up count lets the last NcUxThemeShutdown release
 * every remaining reference.
 */
#include "trayicon/NcUxTheme.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "platform/debuglog/debuglog.h"
#include "platform/osinfo/osinfo.h"
#include "platform/text/ascii.h"

namespace NcUxTheme {

#define NC_UX_DEFINE(name, fail) ThemeFunction<decltype(&::name), fail> name;
NC_UX_FUNCTIONS(NC_UX_DEFINE)
#undef NC_UX_DEFINE

}  // namespace NcUxTheme

namespace {

// The lock lives as long as the process, so a late caller never finds it gone.
std::mutex& Lock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

int g_references = 0;
void* g_library = nullptr;
int g_initCount = 0;

void SetAll(void* library) {
// With a null library every function gets a null pointer, so each call returns its Fail value.
#define NC_UX_FETCH(name, fail) \
    NcUxTheme::name.Set(library != nullptr ? ::dlsym(library, #name) : nullptr);
    NC_UX_FUNCTIONS(NC_UX_FETCH)
#undef NC_UX_FETCH
}

}  // namespace

std::string ThemeLibraryPath() {
    std::string path = qz::osinfo::ProgramPath();
    const auto slash = path.rfind('/');
    // A program at /a/bin/qz gives /a/bin/libuxtheme.so; with no slash the bare name is passed to
    // dlopen, which then searches its usual paths.
    path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return path + "libuxtheme.so";
}

bool InitThemeLibrary() {
    std::lock_guard lock(Lock());
    // The reference is counted even when loading is turned off or fails.
    ++g_references;
    if (g_library == nullptr) {
        const char* env = std::getenv("QZWLAN_VISUALSTYLES");
        if (env != nullptr && qz::SameTextAscii(env, "off"))
            return false;
        g_library = ::dlopen(ThemeLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (g_library == nullptr) {
            const char* why = ::dlerror();
            qz::DebugLog(std::string("NcUxTheme: no visual styles: ") + (why ? why : "?"));
            return false;
        }
        SetAll(g_library);
    }
    return true;
}

void FreeThemeLibrary() {
    std::lock_guard lock(Lock());
    if (g_references > 0)
        --g_references;
    if (g_library != nullptr && g_references == 0) {
        // Functions are cleared before closing, so later calls get their Fail value.
        SetAll(nullptr);
        ::dlclose(g_library);
        g_library = nullptr;
    }
}

bool UseThemes() {
    return ThemeLibraryLoaded() && NcUxTheme::IsAppThemed() && NcUxTheme::IsThemeActive();
}

bool ThemeLibraryLoaded() {
    std::lock_guard lock(Lock());
    return g_library != nullptr;
}

int ThemeLibraryReferences() {
    std::lock_guard lock(Lock());
    return g_references;
}

void NcUxThemeStartup() {
    std::lock_guard lock(Lock());
    ++g_initCount;
}

void NcUxThemeShutdown() {
    {
        std::lock_guard lock(Lock());
        // A zero count does nothing; only the last shutdown goes on.
        if (g_initCount == 0 || --g_initCount > 0)
            return;
    }
    // Runs outside the locked block because FreeThemeLibrary takes the lock itself.
    while (ThemeLibraryReferences() > 0)
        FreeThemeLibrary();
}
