/*
 * Keeps one atomic byte per virtual key, holding a down bit and a toggle bit, for GetKeyState to
 * read and SetKeyStateForTest to update.
 */
#include "platform/win32/Input.h"

#include <array>
#include <atomic>

namespace win {
namespace {

constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;

std::array<std::atomic<uint8_t>, 256>& Keys() {
    static std::array<std::atomic<uint8_t>, 256> keys{};
    return keys;
}

}  // namespace

SHORT GetKeyState(int nVirtKey) {
    if (nVirtKey < 0 || nVirtKey > 255) return 0;
    const uint8_t k = Keys()[static_cast<size_t>(nVirtKey)].load();
    return static_cast<SHORT>(((k & kDown) != 0 ? 0x8000 : 0) | (k & kToggled));
}

void SetKeyStateForTest(int nVirtKey, bool down) {
    if (nVirtKey < 0 || nVirtKey > 255) return;
    std::atomic<uint8_t>& k = Keys()[static_cast<size_t>(nVirtKey)];
    uint8_t old = k.load();
    uint8_t next = 0;
    // A failed exchange reloads old, so next is worked out again.
    do {
        // Only up-to-down toggles: 0x00 becomes 0x81, a repeated press keeps 0x81, release leaves
        // 0x01.
        const bool press = down && (old & kDown) == 0;
        next = static_cast<uint8_t>((down ? kDown : 0) | ((old & kToggled) ^ (press ? kToggled : 0)));
    } while (!k.compare_exchange_weak(old, next));
}

}  // namespace win
