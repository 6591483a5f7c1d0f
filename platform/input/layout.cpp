// Typed characters under the keyboard layout, with xkbcommon.
//
// On an X display the layout is the X server's own keymap, read over a connection of our own and
// read again whenever the server announces a new one (setxkbmap, a layout switch on the desktop);
// its locked group says which of several layouts is in use. Elsewhere (no display, SDL's dummy
// driver, Wayland) it is the layout the environment names (XKB_DEFAULT_LAYOUT and the other
// XKB_DEFAULT_ variables), by default the US one.
//
// A key is translated in a state of its own, in which only the held Shift, Ctrl and Alt keys are
// pressed: each does what the layout makes it do (Right Alt is AltGr on most European layouts), and
// Caps Lock and Num Lock have no effect.
#include "input.h"

#include "../window/codepage.h"
#include "../window/sdl_window.h"

#include <SDL.h>
// XCB's XKB header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace pf {
namespace {

// The XKB names of the keys by scan code (without the extended flag): names, unlike keycodes,
// are the same in every keycode set an X server may use.
constexpr const char *KEY_NAMES[128] = {
    nullptr, "ESC",   "AE01",  "AE02",  "AE03",  "AE04",  "AE05",  "AE06",  // 0x00
    "AE07",  "AE08",  "AE09",  "AE10",  "AE11",  "AE12",  "BKSP",  "TAB",   // 0x08
    "AD01",  "AD02",  "AD03",  "AD04",  "AD05",  "AD06",  "AD07",  "AD08",  // 0x10
    "AD09",  "AD10",  "AD11",  "AD12",  "RTRN",  "LCTL",  "AC01",  "AC02",  // 0x18
    "AC03",  "AC04",  "AC05",  "AC06",  "AC07",  "AC08",  "AC09",  "AC10",  // 0x20
    "AC11",  "TLDE",  "LFSH",  "BKSL",  "AB01",  "AB02",  "AB03",  "AB04",  // 0x28
    "AB05",  "AB06",  "AB07",  "AB08",  "AB09",  "AB10",  "RTSH",  "KPMU",  // 0x30
    "LALT",  "SPCE",  "CAPS",  "FK01",  "FK02",  "FK03",  "FK04",  "FK05",  // 0x38
    "FK06",  "FK07",  "FK08",  "FK09",  "FK10",  "NMLK",  "SCLK",  "KP7",   // 0x40
    "KP8",   "KP9",   "KPSU",  "KP4",   "KP5",   "KP6",   "KPAD",  "KP1",   // 0x48
    "KP2",   "KP3",   "KP0",   "KPDL",  nullptr, nullptr, "LSGT",  "FK11",  // 0x50
    "FK12",  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 0x58
    nullptr, nullptr, nullptr, nullptr, "FK13",  "FK14",  "FK15",  nullptr, // 0x60
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 0x68
    "HKTG",  nullptr, nullptr, "AB11",  nullptr, nullptr, nullptr, nullptr, // 0x70
    nullptr, "HENK",  nullptr, "MUHE",  nullptr, "AE13",  nullptr, nullptr, // 0x78
};

// The modifier keys, as the bits of keyCharacter's `held`.
constexpr struct {
    unsigned bit;
    const char *name;
} MODIFIER_KEYS[] = {
    {HELD_LEFT_SHIFT, "LFSH"}, {HELD_RIGHT_SHIFT, "RTSH"}, {HELD_LEFT_CTRL, "LCTL"},
    {HELD_RIGHT_CTRL, "RCTL"}, {HELD_LEFT_ALT, "LALT"},    {HELD_RIGHT_ALT, "RALT"},
};

struct Layout {
    xkb_context *context = nullptr;
    xkb_keymap *keymap = nullptr;
    xkb_layout_index_t group = 0; // the layout in use, of the keymap's groups
    bool named = false;           // the keymap comes from names, not from a display
    // The X server's keymap: our connection, the core keyboard, the XKB events' type.
    xcb_connection_t *x = nullptr;
    int32_t device = -1;
    uint8_t xkbEvent = 0;
};
Layout layout;

void dropKeymap() {
    xkb_keymap_unref(layout.keymap);
    layout.keymap = nullptr;
    layout.group = 0;
}

void disconnectX() {
    if (layout.x)
        xcb_disconnect(layout.x);
    layout.x = nullptr;
    layout.device = -1;
}

bool onX11() {
    const char *driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver && strcmp(driver, "x11") == 0;
}

// Connects to the display named by DISPLAY (the one SDL opened) and asks for the XKB events that
// announce a new keymap or a change of the locked group.
bool connectX() {
    layout.x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(layout.x) ||
        !xkb_x11_setup_xkb_extension(layout.x, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &layout.xkbEvent,
                                     nullptr) ||
        (layout.device = xkb_x11_get_core_keyboard_device_id(layout.x)) < 0) {
        disconnectX();
        return false;
    }
    const uint16_t events =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
                              XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                              XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = details.stateDetails = XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_generic_error_t *error = xcb_request_check(
        layout.x, xcb_xkb_select_events_aux_checked(layout.x, static_cast<xcb_xkb_device_spec_t>(layout.device), events,
                                                    0, 0, mapParts, mapParts, &details));
    if (error) {
        free(error);
        disconnectX();
        return false;
    }
    return true;
}

bool readServerKeymap() {
    dropKeymap();
    layout.keymap =
        xkb_x11_keymap_new_from_device(layout.context, layout.x, layout.device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state *state = layout.keymap ? xkb_x11_state_new_from_device(layout.keymap, layout.x, layout.device) : nullptr;
    if (state)
        layout.group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_LOCKED);
    xkb_state_unref(state);
    return layout.keymap != nullptr;
}

// Takes the XKB events that arrived: a new keymap is read again, the locked group followed.
void followServer() {
    bool changed = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(layout.x)) {
        if (event->response_type == layout.xkbEvent) {
            // Every XKB event starts with these fields (its XKB type in the second byte).
            auto *any = reinterpret_cast<xcb_xkb_state_notify_event_t *>(event);
            if (any->deviceID == layout.device) {
                if (any->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || any->xkbType == XCB_XKB_MAP_NOTIFY)
                    changed = true;
                else if (any->xkbType == XCB_XKB_STATE_NOTIFY)
                    layout.group = any->lockedGroup;
            }
        }
        free(event);
    }
    if (changed)
        readServerKeymap();
}

// The keymap to translate with, brought up to date; null when there is none.
xkb_keymap *currentKeymap() {
    if (!layout.context && !(layout.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS)))
        return nullptr;
    if (layout.named)
        return layout.keymap;
    if (onX11()) {
        if (layout.x && xcb_connection_has_error(layout.x)) {
            disconnectX();
            dropKeymap();
        }
        if (!layout.x && connectX())
            readServerKeymap();
        if (layout.x) {
            followServer();
            return layout.keymap;
        }
    } else if (layout.x) {
        disconnectX();
        dropKeymap();
    }
    if (!layout.keymap)
        layout.keymap = xkb_keymap_new_from_names(layout.context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    return layout.keymap;
}

// The character of a keysym in a state where Ctrl is down: the control characters.
int controlCharacter(int c) {
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 1;
    switch (c) {
    case '[':
        return 27;
    case '\\':
        return 28;
    case ']':
        return 29;
    case '\r':
        return 10; // Ctrl+Enter: a line feed
    case '\b':
        return 127; // Ctrl+Backspace: DEL
    case ' ':
    case 27:
    case '\t':
        return c;
    default:
        return 0;
    }
}

} // namespace

int keyCharacter(int code, unsigned held) {
    const char *name = code > 0 ? KEY_NAMES[code & 0x7F] : nullptr;
    xkb_keymap *keymap = name ? currentKeymap() : nullptr;
    if (!keymap)
        return 0;
    xkb_keycode_t key = xkb_keymap_key_by_name(keymap, name);
    if (key == XKB_KEYCODE_INVALID)
        return 0;
    xkb_state *state = xkb_state_new(keymap);
    if (!state)
        return 0;
    xkb_layout_index_t group = layout.group < xkb_keymap_num_layouts(keymap) ? layout.group : 0;
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, group);
    for (const auto &m : MODIFIER_KEYS) {
        xkb_keycode_t modifier = xkb_keymap_key_by_name(keymap, m.name);
        if ((held & m.bit) && modifier != XKB_KEYCODE_INVALID)
            xkb_state_update_key(state, modifier, XKB_KEY_DOWN);
    }
    xkb_keysym_t sym = xkb_state_key_get_one_sym(state, key);
    bool ctrl = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
    bool alt = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
    xkb_state_unref(state);
    // Delete types nothing; dead keys and keys without a character give no code point.
    uint32_t codePoint = sym == XKB_KEY_Delete ? 0 : xkb_keysym_to_utf32(sym);
    int c = codePoint ? codePointToWindows1252(codePoint) : 0;
    if (c == 0 || (ctrl && alt))
        return 0;
    return ctrl ? controlCharacter(c) : c;
}

bool useKeyboardLayout(const std::string &name, const std::string &variant) {
    if (!layout.context && !(layout.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS)))
        return false;
    disconnectX();
    dropKeymap();
    layout.named = !name.empty();
    if (!layout.named)
        return true;
    xkb_rule_names names{};
    names.layout = name.c_str();
    names.variant = variant.c_str();
    layout.keymap = xkb_keymap_new_from_names(layout.context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    return layout.keymap != nullptr;
}

} // namespace pf
