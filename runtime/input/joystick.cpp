// Joysticks: up to eight, on ports 0-7 in the order the system lists them when input opens; each
// with its kind, 32 buttons (held flags, hit counts, a queue of presses) and X, Y and Z axes on
// 0-65535, read as -1..+1 or as a direction.
#include "runtime/input/input.h"

#include "runtime/core/runtime.h"
#include "runtime/core/symbols.h"

#include "platform/input/input.h"
#include "platform/time/clock.h"

#include <cstring>

namespace {

// portNumber masks with PORTS - 1, which matches modulo only while PORTS is a power of two.
constexpr int PORTS = pf::MAX_JOYSTICKS;
constexpr int WAIT_SLEEP_MS = 20;

struct Port {
    int32_t type = 0; // 0 none, 1 gamepad, 2 other joystick
    int32_t x = 0, y = 0, z = 0;
    DeviceTables<pf::JOY_BUTTONS> tables;
};
Port ports[PORTS];
int joystickCount = 0;

// Ports and buttons are taken modulo the table sizes, negative numbers included.
int portNumber(int32_t port) {
    // With 8 ports, -1 gives 7 and 9 gives 1.
    return port & (PORTS - 1);
}
int buttonOf(int32_t button) {
    return button & (pf::JOY_BUTTONS - 1);
}

void acquire(int port) {
    if (pf::acquireJoystick(port) == pf::Acquired::Now)
        ports[port].tables.clear();
}

void update(int port) {
    // Ports past the opened count are never read and keep zero state.
    if (port >= joystickCount)
        return;
    Port &p = ports[port];
    pf::JoyState state;
    // A failed read acquires the device and retries once. If that fails too, the port keeps its
    // last values.
    if (!pf::readJoystick(port, state)) {
        acquire(port);
        if (!pf::readJoystick(port, state))
            return;
    }
    p.x = state.x;
    p.y = state.y;
    p.z = state.z;
    // The 32nd button is not used: button numbers are 1-31.
    for (int i = 1; i < pf::JOY_BUTTONS; ++i) {
        // Button i is state byte i - 1, held when its 0x80 bit is set. A press is queued only on
        // the change from up to down, so holding a button counts once.
        if (!(state.buttons[i - 1] & 0x80)) {
            p.tables.down[i] = 0;
        } else if (!p.tables.down[i]) {
            p.tables.down[i] = 1;
            p.tables.press(i);
        }
    }
}

// An axis value on -1..+1: v * k - 1 in single precision, k = 65537 / 2^31.
float axis(int32_t v) {
    uint32_t bits = 0x38000080;
    float k;
    memcpy(&k, &bits, sizeof k);
    // volatile rounds each step to float separately. Example: v 0 gives -1, v 32768 gives about
    // 0.0000153, and v 65535 gives just under 1.
    volatile float product = static_cast<float>(v) * k;
    volatile float result = product - 1.0f;
    return result;
}

int32_t direction(int32_t v) {
    // The range 0-65535 splits into thirds: 10000 gives -1, 32768 gives 0 and 50000 gives 1.
    if (v < 0x5555)
        return -1;
    if (v > 0xAAAA)
        return 1;
    return 0;
}

// The port, read from its device first.
Port &updated(int32_t port) {
    int n = portNumber(port);
    // Every command that goes through updated reads the device first, so it sees current state.
    update(n);
    return ports[n];
}

int32_t joyType(int32_t port) {
    // The type is fixed when input opens, so no read is needed.
    return ports[portNumber(port)].type;
}

int32_t joyDown(int32_t button, int32_t port) {
    return updated(port).tables.down[buttonOf(button)];
}

int32_t joyHit(int32_t button, int32_t port) {
    return updated(port).tables.takeHits(buttonOf(button));
}

int32_t getJoy(int32_t port) {
    int b = updated(port).tables.queue.take();
    // An empty queue gives a negative value, returned as 0.
    return b < 0 ? 0 : b;
}

int32_t waitJoy(int32_t port) {
    int n = portNumber(port);
    // A port with no device returns -1 at once instead of waiting forever.
    if (n >= joystickCount)
        return -1;
    for (;;) {
        // Each round polls messages, reads the device, then sleeps 20 ms. Only a queued button
        // number above 0 ends the loop.
        poll();
        update(n);
        int b = ports[n].tables.queue.take();
        if (b > 0)
            return b;
        pf::sleepMilliseconds(WAIT_SLEEP_MS);
    }
}

float joyX(int32_t port) {
    return axis(updated(port).x);
}
float joyY(int32_t port) {
    return axis(updated(port).y);
}
float joyZ(int32_t port) {
    return axis(updated(port).z);
}
int32_t joyXDir(int32_t port) {
    return direction(updated(port).x);
}
int32_t joyYDir(int32_t port) {
    return direction(updated(port).y);
}
int32_t joyZDir(int32_t port) {
    return direction(updated(port).z);
}

void flushJoy() {
    for (int i = 0; i < joystickCount; ++i)
        update(i);
    // All ports are read in before flushing, so presses pending on the devices are discarded too.
    for (int i = 0; i < joystickCount; ++i)
        ports[i].tables.flush();
}

bool joysticksOpen() {
    // Every port is reset, including those past the count, so unused ports report type 0.
    for (Port &p : ports)
        p = Port{};
    int types[PORTS] = {};
    joystickCount = pf::openJoysticks(types);
    for (int i = 0; i < joystickCount; ++i)
        ports[i].type = types[i];
    return true;
}

void joysticksClose() {
    for (int i = 0; i < joystickCount; ++i) {
        // Each opened port is released and reset before the platform joysticks close.
        pf::unacquireJoystick(i);
        ports[i] = Port{};
    }
    pf::closeJoysticks();
    joystickCount = 0;
}

void joystickHook(const KvMessage &m) {
    // Only a display change matters here: it re-acquires every opened joystick.
    if (m.message != KV_WM_DISPLAYCHANGED)
        return;
    for (int i = 0; i < joystickCount; ++i)
        acquire(i);
}

void registerJoystickCommands() {
    KV_REGISTER("%JoyType%port=0", joyType);
    KV_REGISTER("%JoyDown%button%port=0", joyDown);
    KV_REGISTER("%JoyHit%button%port=0", joyHit);
    KV_REGISTER("%GetJoy%port=0", getJoy);
    KV_REGISTER("%WaitJoy%port=0", waitJoy);
    // JoyWait is a second name for WaitJoy.
    KV_REGISTER("%JoyWait%port=0", waitJoy);
    KV_REGISTER("#JoyX%port=0", joyX);
    KV_REGISTER("#JoyY%port=0", joyY);
    KV_REGISTER("#JoyZ%port=0", joyZ);
    KV_REGISTER("%JoyXDir%port=0", joyXDir);
    KV_REGISTER("%JoyYDir%port=0", joyYDir);
    KV_REGISTER("%JoyZDir%port=0", joyZDir);
    KV_REGISTER("FlushJoy", flushJoy);
}

} // namespace

extern const Module joysticksModule = {
    .name = "joysticks",
    .registerCommands = registerJoystickCommands,
    .open = joysticksOpen,
    .close = joysticksClose,
    .hook = joystickHook,
};
