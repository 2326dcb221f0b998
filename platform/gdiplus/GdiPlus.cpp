/*
 * Keeps track of open GDI+ sessions: GdiplusStartup checks its input, hands out a fresh token and
 * records it, GdiplusShutdown removes it, and two queries read the set, all under one mutex.
 */
#include "platform/gdiplus/GdiPlus.h"

#include <mutex>
#include <set>

namespace win::Gdiplus {
namespace {
std::mutex g_mutex;
std::set<ULONG_PTR> g_tokens;  // guarded by g_mutex: the open tokens
// Starts at 1 because 0 is what a refused version leaves in *token.
ULONG_PTR g_nextToken = 1;     // guarded by g_mutex

Status Hook(ULONG_PTR* token) {
    if (!token) return InvalidParameter;
    *token = 0;
    return Ok;
}
void Unhook(ULONG_PTR) {}
}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (!token || !input) return InvalidParameter;
    *token = 0;
    if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
    if (input->SuppressBackgroundThread) {
        if (!output) return InvalidParameter;
        output->NotificationHook = &Hook;
        output->NotificationUnhook = &Unhook;
    }
    std::lock_guard lock(g_mutex);
    *token = g_nextToken++;
    g_tokens.insert(*token);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    std::lock_guard lock(g_mutex);
    // Erasing an unknown token does nothing, so a repeated shutdown leaves the count unchanged.
    g_tokens.erase(token);
}

bool GdiplusRunning() {
    std::lock_guard lock(g_mutex);
    return !g_tokens.empty();
}

int GdiplusStartupCount() {
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_tokens.size());
}

}  // namespace win::Gdiplus
