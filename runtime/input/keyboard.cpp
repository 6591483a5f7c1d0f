// The keyboard: keys by scan code (1-255, extended keys + 0x80), held flags, hit counts and the
// queue of presses that GetKey and WaitKey turn into characters.
//
// Keys arrive only as the window's key messages (platform/window/input_messages.h). In graphics
// mode the keyboard is read as a device: it must be acquired (which needs the window's focus),
// auto-repeat is no new press, and at most 32 presses and releases count between two updates;
// further ones are lost, as with a full device buffer.
#include "runtime/input/input.h"

#include "runtime/core/runtime.h"
#include "runtime/core/symbols.h"

#include "platform/input/input.h"
#include "platform/time/clock.h"
#include "platform/window/input_messages.h"

DeviceTables<256> keyboard;

namespace {

constexpr int WAIT_SLEEP_MS = 20;
constexpr int DEVICE_BUFFER_SIZE = 32;

// Key messages counted in graphics mode since the last update.
int deviceEvents = 0;

// Whether the keyboard was acquired already; an acquisition that happens now clears the tables.
bool acquire() {
    pf::Acquired a = pf::acquireKeyboard();
    if (a == pf::Acquired::Now) {
        keyboard.clear();
        deviceEvents = 0;
    }
    return a == pf::Acquired::Already;
}

// Keys with fixed characters: the navigation block.
int navigationCharacter(int code) {
    switch (code) {
    case 199:
        return 1; // Home
    case 207:
        return 2; // End
    case 210:
        return 3; // Insert
    case 211:
        return 4; // Delete
    case 201:
        return 5; // Page Up
    case 209:
        return 6; // Page Down
    case 200:
        return 28; // Up
    case 208:
        return 29; // Down
    case 205:
        return 30; // Right
    case 203:
        return 31; // Left
    default:
        return -1;
    }
}

int32_t keyDown(int32_t key) {
    keyboardUpdate();
    return keyboard.down[key & 0xFF];
}

int32_t keyHit(int32_t key) {
    keyboardUpdate();
    return keyboard.takeHits(key & 0xFF);
}

int32_t getKey() {
    keyboardUpdate();
    int code = keyboard.queue.take();
    if (code < 0)
        return 0;
    return keyCharacterOf(code);
}

void flushKeys() {
    keyboardUpdate();
    keyboard.flush();
}

} // namespace

int32_t keyCharacterOf(int code) {
    int fixed = navigationCharacter(code);
    if (fixed >= 0)
        return fixed;
    const uint8_t *d = keyboard.down;
    unsigned held = (d[42] ? pf::HELD_LEFT_SHIFT : 0u) | (d[54] ? pf::HELD_RIGHT_SHIFT : 0u) |
                    (d[29] ? pf::HELD_LEFT_CTRL : 0u) | (d[157] ? pf::HELD_RIGHT_CTRL : 0u) |
                    (d[56] ? pf::HELD_LEFT_ALT : 0u) | (d[184] ? pf::HELD_RIGHT_ALT : 0u);
    return pf::keyCharacter(code, held);
}

int32_t waitKey() {
    for (;;) {
        poll();
        if (int32_t c = getKey())
            return c;
        pf::sleepMilliseconds(WAIT_SLEEP_MS);
    }
}

void keyboardUpdate() {
    if (rt.displayState == GRAPHICS_MODE)
        acquire();
    poll();
    deviceEvents = 0;
}

namespace {

bool keyboardOpen() {
    keyboard.clear();
    return true;
}

void keyboardClose() {
    pf::unacquireKeyboard();
}

// Graphics mode: every message acquires the keyboard when it can; a key counts only when the
// keyboard was acquired before its message came (a key pressed before an acquisition is lost).
void deviceHook(const KvMessage &m) {
    if (!acquire() || !pf::isKeyMessage(m.message) || pf::keyRepeated(m))
        return;
    int code = pf::keyCodeOf(m);
    if (code == 0 || deviceEvents >= DEVICE_BUFFER_SIZE)
        return;
    ++deviceEvents;
    bool down = pf::keyPressed(m);
    keyboard.down[code] = down;
    if (down)
        keyboard.press(code);
}

void keyboardHook(const KvMessage &m) {
    if (rt.displayState == GRAPHICS_MODE) {
        deviceHook(m);
        return;
    }
    int code = pf::keyCodeOf(m);
    switch (m.message) {
    case KV_WM_KEYDOWN:
    case KV_WM_SYSKEYDOWN:
        // Auto-repeat queues the key again without counting a new hit.
        if (code == 0)
            break;
        keyboard.queue.add(static_cast<uint8_t>(code));
        if (!keyboard.down[code]) {
            keyboard.down[code] = 1;
            ++keyboard.hits[code];
        }
        break;
    case KV_WM_KEYUP:
    case KV_WM_SYSKEYUP:
        if (code != 0)
            keyboard.down[code] = 0;
        break;
    case KV_WM_DISPLAYCHANGED:
        pf::unacquireKeyboard();
        break;
    default:
        break;
    }
}

void registerKeyboardCommands() {
    KV_REGISTER("%KeyDown%key", keyDown);
    KV_REGISTER("%KeyHit%key", keyHit);
    KV_REGISTER("%GetKey", getKey);
    KV_REGISTER("%WaitKey", waitKey);
    KV_REGISTER("FlushKeys", flushKeys);
}

} // namespace

extern const Module keyboardModule = {
    .name = "keyboard",
    .registerCommands = registerKeyboardCommands,
    .open = keyboardOpen,
    .close = keyboardClose,
    .hook = keyboardHook,
};
