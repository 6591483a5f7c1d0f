// A window of its own drawn with Dear ImGui through SDL's software renderer: the plumbing under the
// platform's dialogs. It stays above the runtime window (and is modal for it, when there is one);
// its events are kept apart from the runtime window's, whose events go on to the runtime's queue.
//
// Input is handed to ImGui in the order it happened, at most one button or key event a frame: a
// click that is pressed and released between two frames, or two clicks at two places queued
// together (as a fast user or a test tool makes them), still reach the right control. For that
// the mouse is followed from the events themselves (ImGui's SDL backend of this version reads the
// pointer's current position instead), and double-clicks are SDL's own count of clicks, which
// does not depend on how fast frames are drawn.
//
// Threads: the program's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pf {

class ImGuiWindow {
public:
    ImGuiWindow();
    ~ImGuiWindow(); // closes the window
    ImGuiWindow(const ImGuiWindow &) = delete;
    ImGuiWindow &operator=(const ImGuiWindow &) = delete;

    // Opens the window with `caption` and a client area of width x height, its text in a
    // sans-serif face like the desktop's dialog font at `fontPixels` (ImGui's own font where the
    // system has none). False when there is no display a user could see it on, or the window
    // cannot be made.
    bool open(const char *caption, int width, int height, float fontPixels);

    // Moves the window's events from the system into its own queue (and the runtime window's into
    // the runtime's queue, delivered when the program polls again).
    void takeEvents();
    // Draws one frame, whose controls `draw` makes with ImGui's calls. With `input`, the queued
    // events up to and including the first button or key event reach ImGui first; without it,
    // they wait for a later frame.
    void frame(bool input, const std::function<void()> &draw);
    // A double-click was among the events of this frame.
    bool doubleClicked() const;
    // The user asked to close the window (a request stays until cleared).
    bool closeRequested() const;
    void clearCloseRequest();
    // Waits until an event is queued for the window or `limitMs` has passed.
    void waitForEvents(uint32_t limitMs);
    // A message box owned by the window (BoxFlags of window.h); returns when the user has closed
    // it.
    void messageBox(const std::string &text, const std::string &caption, unsigned flags);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace pf
