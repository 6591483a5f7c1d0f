// The one runtime window, its message queue and message boxes.
//
// System events become the runtime's own message records (KvMessage) in the order they happened;
// posted messages join the same queue. Only the program's thread touches the window, except
// postMessage, which any thread may call.
#pragma once

#include "../system/status.h"

#include <korva/runtime.h>

namespace pf {

// Brings up the window system; Unavailable when it cannot be used.
Status initWindowing();

// Creates the window, not yet shown. Full screen: a borderless window covering the primary
// screen; otherwise a resizable window whose outer frame is width x height at (x, y), kept above
// other windows when `onTop`. Unavailable when the window system cannot be used, Failed when it
// refused the window.
Status createWindow(bool fullScreen, int x, int y, int width, int height, const char *title, bool onTop = true);
void destroyWindow();
void setWindowTitle(const char *title);

enum class Show { Normal, Minimized, Restore };
void showWindow(Show how);
void bringToFront();

// Client area size in pixels.
void clientSize(int &width, int &height);
// Gives the window's client area this size (a window that is not full screen) and centres the
// window on the desktop's usable area; a size larger than that area is shrunk to fit, keeping its
// aspect.
void setClientSize(int width, int height);

// Takes the next message, gathering pending system events first. False when the queue is empty.
bool peekMessage(KvMessage &message);
// Blocks until a message can be taken.
void waitMessage();
// Appends a message to the queue; safe from any thread.
void postMessage(const KvMessage &message);
// Asks for a repaint of the whole client area (with the background erased if `erase`).
void invalidate(bool erase);
// Called at the start of a paint message: true when the background is to be erased first.
bool beginPaint();

// Message boxes. Where no display can show one, caption and text go to stderr and the box returns
// at once.
enum BoxFlags : unsigned {
    BOX_ERROR = 1,
    BOX_INFORMATION = 2,
    BOX_OWNED = 4, // owned by the runtime window
    BOX_WARNING = 8,
};
void messageBox(const char *text, const char *caption, unsigned flags);

} // namespace pf
