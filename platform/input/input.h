// Input sources: the keyboard, the mouse and the joysticks as the runtime reads them.
//
// Keys are named by scan codes in the classic PC numbering that programs use (1-255; keys of the
// extended block, such as the cursor keys, have 0x80 added). A source is "acquired" while the
// runtime window has the keyboard focus: losing the focus unacquires every source, and while a
// source is not acquired it cannot be read. Keys themselves reach the runtime only as the window's
// key messages (window/input_messages.h); the keyboard source here is their acquisition.
#pragma once

#include <cstdint>
#include <string>

namespace pf {

// What an acquire did: the source has just become acquired (its reader clears its tables), it
// was acquired already, or it cannot be acquired now (the window does not have the focus).
enum class Acquired { Now, Already, Failed };

// ---- keyboard ----

Acquired acquireKeyboard();
void unacquireKeyboard();

// The scan code of an SDL scancode (0 for keys without one), and back (0 when none).
int scanCodeOfSdl(int sdlScancode);
int sdlOfScanCode(int code);

// The modifier keys held while a key is translated, as bits.
inline constexpr unsigned HELD_LEFT_SHIFT = 1;  // scan code 42
inline constexpr unsigned HELD_RIGHT_SHIFT = 2; // 54
inline constexpr unsigned HELD_LEFT_CTRL = 4;   // 29
inline constexpr unsigned HELD_RIGHT_CTRL = 8;  // 157
inline constexpr unsigned HELD_LEFT_ALT = 16;   // 56
inline constexpr unsigned HELD_RIGHT_ALT = 32;  // 184 (AltGr on layouts that have it)
// The character (Windows-1252 byte) that the key with scan code `code mod 128` types under the
// current keyboard layout while the modifier keys `held` are down (each doing what the layout
// makes it do; Caps Lock and Num Lock count as off); 0 when it types none (dead keys included).
// Ctrl gives the control characters: Ctrl with a letter 1-26, with [ \ ] 27-29, with Enter a line
// feed, with Backspace DEL; Ctrl with Alt gives none.
int keyCharacter(int code, unsigned held);
// Translates with the named layout (XKB layout and variant names, "de", "fr") instead of the
// display's or the environment's; an empty name goes back to those. False when there is no such
// layout. For tests.
bool useKeyboardLayout(const std::string &name, const std::string &variant = {});

// ---- mouse ----

struct MouseState {
    int32_t dx, dy, dz; // motion since the last read
    uint8_t buttons[4]; // bit 7 set while held: left, right, middle, fourth
};
Acquired acquireMouse();
void unacquireMouse();
bool readMouse(MouseState &state);
// Relative mode: the pointer is hidden and held in the window, so motion never stops at an edge.
void setRelativeMouse(bool on);
// While captured, the window keeps receiving motion outside its client area.
void captureMouse(bool on);
// Moves the pointer to a point of the runtime window's client area.
void warpPointer(int x, int y);

// ---- joysticks ----

inline constexpr int MAX_JOYSTICKS = 8;
inline constexpr int JOY_BUTTONS = 32;

struct JoyState {
    int32_t x, y, z;              // 0-65535, centre 32767.5
    uint8_t buttons[JOY_BUTTONS]; // bit 7 set while pressed
};
// Lists the attached joysticks once (in the order the system lists them), at most
// MAX_JOYSTICKS; gives the number opened. Type 1 for game controllers, 2 for other joysticks.
int openJoysticks(int types[MAX_JOYSTICKS]);
void closeJoysticks();
Acquired acquireJoystick(int port);
void unacquireJoystick(int port);
bool readJoystick(int port, JoyState &state);

// ---- for the window's event translation ----

// The window gained or lost the keyboard focus: losing it unacquires every source.
void inputFocusChanged(bool focused);

} // namespace pf
