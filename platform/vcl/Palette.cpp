/*
 * Holds one process-wide vector of palette entries behind a mutex, kept to one entry per class
 * name by the registering call. Lookups hand out copies, so results stay usable after later
 * registrations or a clear.
 */
#include "platform/vcl/Palette.h"

#include <algorithm>
#include <mutex>

namespace win {
namespace {
std::mutex g_paletteMutex;
std::vector<TPaletteEntry> g_palette;  // guarded by g_paletteMutex
}  // namespace

void RegisterComponents(const AnsiString& Page, std::initializer_list<TComponentClass> ComponentClasses) {
    std::lock_guard lock(g_paletteMutex);
    for (const TComponentClass& c : ComponentClasses) {
        // Erasing before appending puts a class registered again at the end: A, B, then A gives B,
        // A. A name repeated within one call keeps its last entry.
        std::erase_if(g_palette,
                      [&](const TPaletteEntry& e) { return e.ComponentClass.ClassName == c.ClassName; });
        g_palette.push_back(TPaletteEntry{Page, c});
    }
}

std::vector<TPaletteEntry> RegisteredComponents() {
    std::lock_guard lock(g_paletteMutex);
    return g_palette;
}

std::optional<TPaletteEntry> FindRegisteredComponent(const AnsiString& ClassName) {
    std::lock_guard lock(g_paletteMutex);
    auto it = std::find_if(g_palette.begin(), g_palette.end(),
                           [&](const TPaletteEntry& e) { return e.ComponentClass.ClassName == ClassName; });
    if (it == g_palette.end()) return std::nullopt;
    return *it;
}

void ClearRegisteredComponents() {
    std::lock_guard lock(g_paletteMutex);
    g_palette.clear();
}

}  // namespace win
