// The words of key and mouse messages: the one encoding the window writes, the keyboard and the
// mouse read, and tests and hosts may post.
//
// Key messages (KV_WM_KEYDOWN, KV_WM_KEYUP and, while Alt is held, KV_WM_SYSKEYDOWN and
// KV_WM_SYSKEYUP): wParam 0; lParam holds the repeat count 1 in bits 0-15, the scan code's low
// seven bits in bits 16-22, the extended flag (0x80 of the code) in bit 24, the previous state (1:
// the key was down, as with auto-repeat and releases) in bit 30 and the transition (1 for a
// release) in bit 31.
//
// Mouse messages (KV_WM_MOUSEMOVE and the button messages): wParam the buttons held after the
// event (MOUSE_LEFT, MOUSE_RIGHT, MOUSE_MIDDLE); lParam the client point, x in bits 0-15 and y in
// bits 16-31, each a signed 16-bit number.
#pragma once

#include <korva/runtime.h>

#include <cstdint>

namespace pf {

// ---- keys ----

inline bool isKeyMessage(uint32_t message) {
    return message == KV_WM_KEYDOWN || message == KV_WM_KEYUP || message == KV_WM_SYSKEYDOWN ||
           message == KV_WM_SYSKEYUP;
}

// The key message for a press (`down`) or release of the key with scan code `code` (1-255,
// extended keys + 0x80); `repeat` for a press that auto-repeat sends while the key stays down,
// `system` for the messages of keys pressed while Alt is held.
inline KvMessage keyMessage(int code, bool down, bool repeat = false, bool system = false) {
    uint32_t lParam = 1u | static_cast<uint32_t>(code & 0x7F) << 16 | static_cast<uint32_t>((code >> 7) & 1) << 24;
    if (!down)
        lParam |= 3u << 30;
    else if (repeat)
        lParam |= 1u << 30;
    uint32_t message = down ? (system ? KV_WM_SYSKEYDOWN : KV_WM_KEYDOWN) : (system ? KV_WM_SYSKEYUP : KV_WM_KEYUP);
    return KvMessage{message, 0, static_cast<int32_t>(lParam)};
}

// The scan code a key message names (0 when none).
inline int keyCodeOf(const KvMessage &m) {
    uint32_t p = static_cast<uint32_t>(m.lParam);
    return static_cast<int>(((p >> 24) & 1) << 7 | ((p >> 16) & 0x7F));
}

// A press (KEYDOWN or SYSKEYDOWN) rather than a release.
inline bool keyPressed(const KvMessage &m) {
    return m.message == KV_WM_KEYDOWN || m.message == KV_WM_SYSKEYDOWN;
}

// A press of a key that was down already: auto-repeat.
inline bool keyRepeated(const KvMessage &m) {
    return keyPressed(m) && (static_cast<uint32_t>(m.lParam) >> 30 & 1) != 0;
}

// ---- mouse ----

inline bool isMouseMessage(uint32_t message) {
    switch (message) {
    case KV_WM_MOUSEMOVE:
    case KV_WM_LBUTTONDOWN:
    case KV_WM_LBUTTONUP:
    case KV_WM_RBUTTONDOWN:
    case KV_WM_RBUTTONUP:
    case KV_WM_MBUTTONDOWN:
    case KV_WM_MBUTTONUP:
        return true;
    default:
        return false;
    }
}

// The button bits of mouse messages.
inline constexpr uint32_t MOUSE_LEFT = 0x0001;
inline constexpr uint32_t MOUSE_RIGHT = 0x0002;
inline constexpr uint32_t MOUSE_MIDDLE = 0x0010;

// A mouse message with the buttons held and the client point (x, y); coordinates keep their low
// 16 bits.
inline KvMessage mouseMessage(uint32_t message, uint32_t buttons, int x, int y) {
    uint32_t point = (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) & 0xFFFF) << 16;
    return KvMessage{message, buttons, static_cast<int32_t>(point)};
}

inline uint32_t mouseButtonsOf(const KvMessage &m) {
    return m.wParam;
}

// The client point of a mouse message.
inline int mouseXOf(const KvMessage &m) {
    return static_cast<int16_t>(static_cast<uint32_t>(m.lParam) & 0xFFFF);
}
inline int mouseYOf(const KvMessage &m) {
    return static_cast<int16_t>(static_cast<uint32_t>(m.lParam) >> 16 & 0xFFFF);
}

} // namespace pf
