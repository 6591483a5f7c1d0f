/*
 * Runs a separate ImGui window on SDL's software renderer beside the runtime window. open builds
 * the SDL window, renderer and ImGui context in State. takeEvents moves this window's SDL events
 * into State's queue, and frame feeds them to ImGui one button or key event at a time before
 * drawing and presenting. The mouse position and buttons ImGui sees come from those events rather
 * than from the backend's reading of the pointer.
 */
#include "imgui_window.h"

#include "sdl_window.h"
#include "window.h"

#include "../graphics/font_files.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cfloat>
#include <deque>

namespace pf {

namespace {

// The desktop's dialog font is a sans-serif face; stb_truetype, which ImGui draws text with, reads
// TrueType and OpenType outlines only. Empty when the system has no such face.
std::string dialogFontFile() {
    FontFile file;
    if (!findFontFile("Arial", false, false, false, file))
        return {};
    // Only .ttf and .otf paths are used; any other file found makes open fall back to ImGui's
    // built-in font.
    return file.path.ends_with(".ttf") || file.path.ends_with(".otf") ? file.path : std::string();
}

} // namespace

struct ImGuiWindow::State {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    ImGuiContext *context = nullptr;
    Uint32 windowId = 0;
    // This window's events, moved here by takeEvents and consumed by feedEvents.
    std::deque<SDL_Event> events;
    bool closeRequested = false;
    // The mouse as the events handed over so far tell it.
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    // Index 0 is left, 1 is right and 2 is any other button, in the order copied into
    // io.MouseDown.
    bool buttons[3] = {};
    bool doubleClicked = false; // in this frame

    // The ImGui backends are shut down before the renderer and window they draw to. A failed open
    // leaves context null, and the backends are then skipped.
    ~State() {
        if (context) {
            ImGui_ImplSDLRenderer_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext(context);
        }
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window) {
            SDL_DestroyWindow(window);
            // What the window system still sends about the window goes with it.
            SDL_PumpEvents();
            // The filter returns 0 to drop an event, so every queued event carrying this window's
            // id is removed.
            SDL_FilterEvents([](void *id, SDL_Event *e) -> int { return windowOf(*e) != *static_cast<Uint32 *>(id); },
                             &windowId);
        }
    }

    // Hands queued events to ImGui up to and including the first button or key event.
    void feedEvents() {
        while (!events.empty()) {
            SDL_Event e = events.front();
            events.pop_front();
            switch (e.type) {
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                    closeRequested = true;
                else if (e.window.event == SDL_WINDOWEVENT_LEAVE)
                    mouse = ImVec2(-FLT_MAX, -FLT_MAX);
                ImGui_ImplSDL2_ProcessEvent(&e);
                break;
            case SDL_MOUSEMOTION:
                mouse = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                mouse = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
                buttons[b] = e.type == SDL_MOUSEBUTTONDOWN;
                if (b == 0 && e.type == SDL_MOUSEBUTTONDOWN && e.button.clicks >= 2)
                    doubleClicked = true;
                // Stop after one button event, so each press and release reaches ImGui in its own
                // frame at the position where it happened.
                return;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                ImGui_ImplSDL2_ProcessEvent(&e);
                return;
            default:
                ImGui_ImplSDL2_ProcessEvent(&e);
                break;
            }
        }
    }
};

ImGuiWindow::ImGuiWindow() = default;
ImGuiWindow::~ImGuiWindow() = default;

bool ImGuiWindow::open(const char *caption, int width, int height, float fontPixels) {
    // state is created before the SDL calls, so after any failure it remains and a later open also
    // returns false.
    if (state || initWindowing() != Status::Ok || headlessVideo())
        return false;
    state = std::make_unique<State>();
    State &s = *state;
    SDL_Window *owner = sdlWindow();
    s.window = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_HIDDEN | (owner ? SDL_WINDOW_ALWAYS_ON_TOP : 0));
    if (!s.window)
        return false;
    s.windowId = SDL_GetWindowID(s.window);
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    if (!s.renderer)
        return false;
    s.context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // No ini or log files are written for this window.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The pointer's shape and visibility stay the program's.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    std::string font = dialogFontFile();
    if (font.empty() || !io.Fonts->AddFontFromFileTTF(font.c_str(), fontPixels))
        io.Fonts->AddFontDefault();
    ImGui_ImplSDL2_InitForSDLRenderer(s.window);
    ImGui_ImplSDLRenderer_Init(s.renderer);
    // With a runtime window, this one stays on top of it and is modal for it; without one, it is
    // an ordinary window.
    if (owner)
        SDL_SetWindowModalFor(s.window, owner);
    SDL_ShowWindow(s.window);
    SDL_RaiseWindow(s.window);
    return true;
}

void ImGuiWindow::takeEvents() {
    gatherEvents();
    SDL_PumpEvents();
    // gatherEvents first moves the runtime window's events into its own queue. Events of any other
    // window stay in SDL's queue because the filter returns 1 for them.
    SDL_FilterEvents(
        [](void *self, SDL_Event *e) -> int {
            auto *s = static_cast<State *>(self);
            if (windowOf(*e) != s->windowId)
                return 1;
            s->events.push_back(*e);
            return 0;
        },
        state.get());
}

void ImGuiWindow::frame(bool input, const std::function<void()> &draw) {
    State &s = *state;
    // Cleared every frame, so doubleClicked reports only the events fed to this frame.
    s.doubleClicked = false;
    if (input)
        s.feedEvents();
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // Set after the backend's NewFrame, so the mouse tracked from events replaces what the backend
    // read from the pointer.
    io.MousePos = s.mouse;
    for (int b = 0; b < 3; ++b)
        io.MouseDown[b] = s.buttons[b];
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    SDL_SetRenderDrawColor(s.renderer, 240, 240, 240, 255);
    SDL_RenderClear(s.renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(s.renderer);
}

bool ImGuiWindow::doubleClicked() const {
    return state->doubleClicked;
}

bool ImGuiWindow::closeRequested() const {
    return state->closeRequested;
}

void ImGuiWindow::clearCloseRequest() {
    state->closeRequested = false;
}

void ImGuiWindow::waitForEvents(uint32_t limitMs) {
    // Events already queued for this window can be handled without waiting.
    if (!state->events.empty())
        return;
    // Events of other windows (the runtime's) stay in SDL's queue, where a wait would return at
    // once: look again a little later instead.
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        SDL_Delay(std::min<Uint32>(limitMs, 10));
    else
        SDL_WaitEventTimeout(nullptr, static_cast<int>(limitMs));
}

void ImGuiWindow::messageBox(const std::string &text, const std::string &caption, unsigned flags) {
    // The box is owned by this window, not by the runtime window.
    messageBoxFor(state->window, text.c_str(), caption.c_str(), flags);
}

} // namespace pf
