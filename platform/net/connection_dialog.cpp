// The connection dialog in a second SDL window, drawn with Dear ImGui through SDL's software
// renderer.
//
// Input is handed to ImGui in the order it happened, at most one button or key event a frame: a
// click that is pressed and released between two frames, or two clicks at two places queued
// together (as a fast user or a test tool makes them), still reach the right control. For that
// the mouse is followed from the events themselves (ImGui's SDL backend of this version reads the
// pointer's current position instead), and double-clicks are SDL's own count of clicks, which
// does not depend on how fast frames are drawn.
#include "connection_dialog.h"

#include "../window/codepage.h"
#include "../window/sdl_window.h"
#include "../window/window.h"

#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>

namespace pf {
namespace {

// The dialog's layout in pixels: its template's dialog units at the 6 x 13 pixel base units of an
// 8-point dialog font (x * 6 / 4, y * 13 / 8).
constexpr int WIDTH = 285, HEIGHT = 324;
constexpr float LEFT = 15, CONTROL_WIDTH = 255;
constexpr float CONNECTION_LABEL_Y = 18, CONNECTION_BOX_Y = 35;
constexpr float GAMES_LABEL_Y = 68, GAMES_LIST_Y = 86, GAMES_LIST_HEIGHT = 133;
constexpr float NAME_LABEL_Y = 234, NAME_FIELD_Y = 251;
constexpr float BUTTON_Y = 289, BUTTON_HEIGHT = 23;
constexpr float CREATE_WIDTH = 100, CANCEL_X = 202, CANCEL_WIDTH = 68;
constexpr float FONT_PIXELS = 13;
constexpr Uint32 IDLE_WAIT_MS = 100;

const char *const CAPTION = "Start Multiplayer Game";

std::string toUtf8(const std::string &text) {
    return windows1252ToUtf8(text);
}

// UTF-8 typed into a field, as code-page bytes (characters the code page lacks are dropped).
std::string fromUtf8(const char *text) {
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more)
            c = c << 6 | (*p++ & 0x3F);
        if (int b = codePointToWindows1252(c); b > 0 && more == 0)
            out.push_back(static_cast<char>(b));
    }
    return out;
}

// A sans-serif face like the dialog font of the desktop, through fontconfig; empty when none.
std::string dialogFontFile() {
    std::string file;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("Arial:style=Regular"));
    if (!pattern)
        return file;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern *match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8 *path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
            std::string name = reinterpret_cast<const char *>(path);
            // stb_truetype reads TrueType and OpenType outlines only.
            if (name.ends_with(".ttf") || name.ends_with(".otf"))
                file = name;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// A light look, close to a classic desktop dialog: grey face, white fields, black text.
void dialogStyle() {
    ImGui::StyleColorsLight();
    ImGuiStyle &style = ImGui::GetStyle();
    style.WindowRounding = style.FrameRounding = style.PopupRounding = style.GrabRounding = 0;
    style.ScrollbarRounding = 0;
    style.WindowBorderSize = style.PopupBorderSize = style.FrameBorderSize = 1;
    style.WindowPadding = ImVec2(8, 8);
    style.FramePadding = ImVec2(4, 3);
    style.DisabledAlpha = 0.5f;
    ImVec4 *c = style.Colors;
    const ImVec4 face(0.94f, 0.94f, 0.94f, 1), white(1, 1, 1, 1), black(0, 0, 0, 1);
    const ImVec4 blue(0.0f, 0.47f, 0.84f, 1), lightBlue(0.80f, 0.91f, 0.98f, 1), edge(0.48f, 0.48f, 0.48f, 1);
    c[ImGuiCol_Text] = black;
    c[ImGuiCol_WindowBg] = c[ImGuiCol_PopupBg] = face;
    c[ImGuiCol_Border] = edge;
    c[ImGuiCol_FrameBg] = white;
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = white;
    c[ImGuiCol_Button] = ImVec4(0.88f, 0.88f, 0.88f, 1);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.90f, 0.95f, 0.99f, 1);
    c[ImGuiCol_ButtonActive] = lightBlue;
    c[ImGuiCol_Header] = blue;
    c[ImGuiCol_HeaderHovered] = lightBlue;
    c[ImGuiCol_HeaderActive] = blue;
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = face;
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.15f);
}

enum class Action { None, Chosen, Join, Create, Cancel };

class Dialog final : public ConnectionDialog {
public:
    explicit Dialog(ConnectionDialogHandler &h) : handler(h) {
    }
    ~Dialog() {
        close();
    }

    bool open();
    int run();

    void end(int r) override {
        result = r;
    }
    void message(const std::string &text, const std::string &caption, DialogBox kind) override {
        messageBoxFor(window, text.c_str(), caption.c_str(),
                      kind == DialogBox::Warning ? BOX_WARNING : BOX_INFORMATION);
    }
    std::optional<std::string> askAddress(const std::string &connection) override;

private:
    void close();
    void takeEvents();
    bool feedEvents();
    void frame(bool input, const std::function<void()> &drawOver);
    void drawControls();
    void dispatch(Action action);
    void waitForSomething(Uint32 limitMs);

    ConnectionDialogHandler &handler;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    ImGuiContext *context = nullptr;
    Uint32 windowId = 0;
    std::deque<SDL_Event> events;
    int result = -1;
    bool closeRequested = false;
    // The mouse as the events handed over so far tell it.
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    bool buttons[3] = {};
    bool doubleClicked = false; // in this frame
    Action action = Action::None;
    // The name field's text in UTF-8, and the state's text it was last made from.
    char nameField[CONNECTION_DIALOG_NAME_LIMIT + 1] = {};
    std::string nameShown;
};

bool Dialog::open() {
    if (!initWindowing() || headlessVideo())
        return false;
    SDL_Window *owner = sdlWindow();
    window = SDL_CreateWindow(CAPTION, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WIDTH, HEIGHT,
                              SDL_WINDOW_HIDDEN | (owner ? SDL_WINDOW_ALWAYS_ON_TOP : 0));
    if (!window)
        return false;
    windowId = SDL_GetWindowID(window);
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer)
        return false;
    context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The pointer's shape and visibility stay the program's.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    dialogStyle();
    std::string font = dialogFontFile();
    if (font.empty() || !io.Fonts->AddFontFromFileTTF(font.c_str(), FONT_PIXELS))
        io.Fonts->AddFontDefault();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
    if (owner)
        SDL_SetWindowModalFor(window, owner);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    return true;
}

void Dialog::close() {
    if (context) {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(context);
        context = nullptr;
    }
    if (renderer)
        SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    if (window) {
        SDL_DestroyWindow(window);
        window = nullptr;
        // What the window system still sends about the dialog goes with it.
        SDL_PumpEvents();
        SDL_FilterEvents([](void *id, SDL_Event *e) -> int { return windowOf(*e) != *static_cast<Uint32 *>(id); },
                         &windowId);
    }
}

// Moves the dialog's events from SDL's queue into its own, and the runtime window's into the
// runtime's queue (delivered when the program polls again). The rest stays for the host.
void Dialog::takeEvents() {
    gatherEvents();
    SDL_PumpEvents();
    SDL_FilterEvents(
        [](void *self, SDL_Event *e) -> int {
            auto *d = static_cast<Dialog *>(self);
            if (windowOf(*e) != d->windowId)
                return 1;
            d->events.push_back(*e);
            return 0;
        },
        this);
}

// Hands queued events to ImGui up to and including the first button or key event; true when one
// was handed over.
bool Dialog::feedEvents() {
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
            return true;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            ImGui_ImplSDL2_ProcessEvent(&e);
            return true;
        default:
            ImGui_ImplSDL2_ProcessEvent(&e);
            break;
        }
    }
    return false;
}

// Draws one frame: the controls, then whatever `drawOver` adds (a box over them). Without
// `input`, queued events wait for a later frame.
void Dialog::frame(bool input, const std::function<void()> &drawOver) {
    doubleClicked = false;
    if (input)
        feedEvents();
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplayFramebufferScale = ImVec2(1, 1);
    io.MousePos = mouse;
    for (int b = 0; b < 3; ++b)
        io.MouseDown[b] = buttons[b];
    ImGui::NewFrame();
    drawControls();
    if (drawOver)
        drawOver();
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer, 240, 240, 240, 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(renderer);
}

void Dialog::drawControls() {
    ConnectionDialogState &s = state;
    if (s.name != nameShown) {
        std::string text = toUtf8(s.name.substr(0, CONNECTION_DIALOG_NAME_LIMIT));
        size_t n = std::min(text.size(), sizeof nameField - 1);
        std::memcpy(nameField, text.data(), n);
        nameField[n] = 0;
        nameShown = s.name;
    }
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();

    ImGui::SetCursorPos(ImVec2(LEFT, CONNECTION_LABEL_Y));
    ImGui::TextUnformatted("Connection");
    ImGui::SetCursorPos(ImVec2(LEFT, CONNECTION_BOX_Y));
    ImGui::SetNextItemWidth(CONTROL_WIDTH);
    std::string preview = s.connection >= 0 && s.connection < static_cast<int>(s.connections.size())
                              ? toUtf8(s.connections[s.connection])
                              : "";
    if (ImGui::BeginCombo("##connection", preview.c_str())) {
        for (int i = 0; i < static_cast<int>(s.connections.size()); ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(toUtf8(s.connections[i]).c_str(), i == s.connection) && i != s.connection) {
                s.connection = i;
                action = Action::Chosen;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    ImGui::SetCursorPos(ImVec2(LEFT, GAMES_LABEL_Y));
    ImGui::TextUnformatted("Games in progress");
    ImGui::SetCursorPos(ImVec2(LEFT, GAMES_LIST_Y));
    // A disabled list shows the dialog's face behind its items, as classic list boxes do.
    if (!s.gamesEnabled) {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
        ImGui::BeginDisabled();
    }
    if (ImGui::BeginListBox("##games", ImVec2(CONTROL_WIDTH, GAMES_LIST_HEIGHT))) {
        for (int i = 0; i < static_cast<int>(s.games.size()); ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(toUtf8(s.games[i]).c_str(), i == s.game))
                s.game = i;
            if (s.gamesEnabled && doubleClicked && ImGui::IsItemHovered()) {
                s.game = i;
                action = Action::Join;
            }
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }
    if (!s.gamesEnabled) {
        ImGui::EndDisabled();
        ImGui::PopStyleColor();
    }

    ImGui::SetCursorPos(ImVec2(LEFT, NAME_LABEL_Y));
    ImGui::TextUnformatted("Name for new game");
    ImGui::SetCursorPos(ImVec2(LEFT, NAME_FIELD_Y));
    ImGui::SetNextItemWidth(CONTROL_WIDTH);
    ImGui::BeginDisabled(!s.nameEnabled);
    if (ImGui::InputText("##name", nameField, sizeof nameField)) {
        s.name = nameShown = fromUtf8(nameField);
    }
    ImGui::EndDisabled();

    ImGui::SetCursorPos(ImVec2(LEFT, BUTTON_Y));
    ImGui::BeginDisabled(!s.createEnabled);
    if (ImGui::Button("Create new game", ImVec2(CREATE_WIDTH, BUTTON_HEIGHT)))
        action = Action::Create;
    ImGui::EndDisabled();
    ImGui::SetCursorPos(ImVec2(CANCEL_X, BUTTON_Y));
    if (ImGui::Button("Cancel", ImVec2(CANCEL_WIDTH, BUTTON_HEIGHT)))
        action = Action::Cancel;
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::IsAnyItemActive() &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
        action = Action::Cancel;
    ImGui::End();
}

void Dialog::dispatch(Action a) {
    switch (a) {
    case Action::Chosen:
        handler.connectionChosen(*this);
        break;
    case Action::Join:
        handler.gameDoubleClicked(*this);
        break;
    case Action::Create:
        handler.createPressed(*this);
        break;
    case Action::Cancel:
        handler.cancelled(*this);
        break;
    case Action::None:
        break;
    }
}

// Waits until an event is queued for the dialog or `limitMs` has passed.
void Dialog::waitForSomething(Uint32 limitMs) {
    if (!events.empty())
        return;
    // Events of other windows (the host's) stay in SDL's queue, where a wait would return at once:
    // look again a little later instead.
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        SDL_Delay(std::min<Uint32>(limitMs, 10));
    else
        SDL_WaitEventTimeout(nullptr, static_cast<int>(limitMs));
}

int Dialog::run() {
    handler.opened(*this);
    Uint32 nextTick = 0;
    int tickMs = 0;
    // ImGui finds what the pointer is over from the previous frame: input waits for the controls
    // to have been drawn once.
    int frames = 0;
    while (result < 0) {
        takeEvents();
        action = Action::None;
        frame(frames++ > 0, nullptr);
        Action a = action;
        action = Action::None;
        dispatch(a);
        if (result < 0 && closeRequested) {
            closeRequested = false;
            handler.cancelled(*this);
        }
        if (result >= 0)
            break;
        // The refresh timer: restarted whenever the handler starts it anew.
        Uint32 now = SDL_GetTicks();
        if (state.tickMs != tickMs) {
            tickMs = state.tickMs;
            nextTick = now + static_cast<Uint32>(tickMs);
        } else if (tickMs > 0 && SDL_TICKS_PASSED(now, nextTick)) {
            nextTick = now + static_cast<Uint32>(tickMs);
            handler.tick(*this);
            if (state.tickMs != tickMs) {
                tickMs = state.tickMs;
                nextTick = now + static_cast<Uint32>(tickMs);
            }
        }
        if (result < 0)
            handler.idle(*this);
        if (result >= 0)
            break;
        Uint32 wait = IDLE_WAIT_MS;
        if (tickMs > 0) {
            int32_t left = static_cast<int32_t>(nextTick - SDL_GetTicks());
            wait = static_cast<Uint32>(std::clamp<int32_t>(left, 0, IDLE_WAIT_MS));
        }
        takeEvents();
        waitForSomething(wait);
    }
    return result;
}

std::optional<std::string> Dialog::askAddress(const std::string &connection) {
    char address[256] = {};
    std::optional<std::string> answer;
    bool done = false;
    int frames = 0;
    std::string title = toUtf8(connection) + "###address";
    while (!done) {
        takeEvents();
        // The first frames open the box and put the keyboard in its field; what the user typed
        // meanwhile waits for them.
        bool input = frames >= 2;
        frame(input, [&] {
            if (frames == 0)
                ImGui::OpenPopup("###address");
            ImVec2 size = ImGui::GetIO().DisplaySize;
            ImGui::SetNextWindowPos(ImVec2(size.x / 2, size.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
            ImGui::SetNextWindowSize(ImVec2(CONTROL_WIDTH, 0));
            if (!ImGui::BeginPopupModal(title.c_str(), nullptr,
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                            ImGuiWindowFlags_NoSavedSettings)) {
                done = true;
                return;
            }
            ImGui::PushTextWrapPos(0);
            ImGui::TextUnformatted("Address of the computer running the game (a name, an address, or address:port). "
                                   "Leave it empty to search the local network.");
            ImGui::PopTextWrapPos();
            ImGui::SetNextItemWidth(-1);
            if (frames < 2)
                ImGui::SetKeyboardFocusHere();
            bool entered = ImGui::InputText("##address", address, sizeof address, ImGuiInputTextFlags_EnterReturnsTrue);
            if (ImGui::Button("OK", ImVec2(75, BUTTON_HEIGHT)) || entered) {
                answer = fromUtf8(address);
                done = true;
            }
            ImGui::SameLine();
            if (ImGui::Button("Cancel", ImVec2(75, BUTTON_HEIGHT)) ||
                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
                done = true;
            if (done)
                ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        });
        ++frames;
        // Closing the dialog's window cancels the box first; the dialog then sees the close.
        if (closeRequested)
            done = true;
        if (!done)
            waitForSomething(IDLE_WAIT_MS);
    }
    if (closeRequested)
        answer.reset();
    // One more frame takes the box away before the handler goes on.
    frame(false, nullptr);
    action = Action::None;
    return answer;
}

} // namespace

int runConnectionDialog(ConnectionDialogHandler &handler) {
    Dialog dialog(handler);
    if (!dialog.open())
        return -1;
    return dialog.run();
}

} // namespace pf
