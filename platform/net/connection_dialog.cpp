// The connection dialog's own logic: its controls and their layout, drawn with Dear ImGui in a
// window of its own (imgui_window.h), what the user does with them reported to the handler, the
// handler's refresh timer, and the box that asks for an address.
#include "connection_dialog.h"

#include "../time/clock.h"
#include "../window/codepage.h"
#include "../window/imgui_window.h"
#include "../window/window.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace pf {
namespace {

// The dialog's layout in pixels: its template's dialog units at the 6 x 13 pixel base units of an
// 8-point dialog font (x * 6 / 4, y * 13 / 8).
constexpr int WIDTH = 285, HEIGHT = 324;
// The pixel positions follow the dialog-unit rule above: a 10-unit margin is 10 * 6 / 4 = 15
// pixels, so a 255-pixel control that starts at 15 ends at 270 and leaves the same 15 pixels
// before the 285-pixel edge.
constexpr float LEFT = 15, CONTROL_WIDTH = 255;
constexpr float CONNECTION_LABEL_Y = 18, CONNECTION_BOX_Y = 35;
constexpr float GAMES_LABEL_Y = 68, GAMES_LIST_Y = 86, GAMES_LIST_HEIGHT = 133;
constexpr float NAME_LABEL_Y = 234, NAME_FIELD_Y = 251;
constexpr float BUTTON_Y = 289, BUTTON_HEIGHT = 23;
constexpr float CREATE_WIDTH = 100, CANCEL_X = 202, CANCEL_WIDTH = 68;
constexpr float FONT_PIXELS = 13;
// This is the longest wait for events in one pass of a loop, so the handler's idle is called about
// ten times a second even with no input.
constexpr uint32_t IDLE_WAIT_MS = 100;

const char *const CAPTION = "Start Multiplayer Game";

// State texts are Windows-1252, while ImGui draws and edits UTF-8; every text goes through this on
// its way in.
std::string toUtf8(const std::string &text) {
    return windows1252ToUtf8(text);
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

// This is what the controls asked for during one frame. Each control overwrites the field, so only
// the last one set in drawControls is dispatched.
enum class Action { None, Chosen, Join, Create, Cancel };

class Dialog final : public ConnectionDialog {
public:
    explicit Dialog(ConnectionDialogHandler &h) : handler(h) {
    }

    bool open();
    int run();

    // The run loop stops only once result is non-negative; a negative result leaves the dialog
    // running.
    void end(int r) override {
        result = r;
    }
    void message(const std::string &text, const std::string &caption, DialogBox kind) override {
        window.messageBox(text, caption, kind == DialogBox::Warning ? BOX_WARNING : BOX_INFORMATION);
    }
    std::optional<std::string> askAddress(const std::string &connection) override;

private:
    void frame(bool input, const std::function<void()> &drawOver);
    void drawControls();
    void dispatch(Action action);

    ConnectionDialogHandler &handler;
    ImGuiWindow window;
    // It stays -1 while the dialog runs.
    int result = -1;
    // drawControls sets this during a frame; run reads it and clears it before dispatching.
    Action action = Action::None;
    // The name field's text in UTF-8, and the state's text it was last made from.
    char nameField[CONNECTION_DIALOG_NAME_LIMIT + 1] = {};
    // nameField is copied again only when the handler changes state.name, so the user's typing is
    // not overwritten on every frame.
    std::string nameShown;
};

bool Dialog::open() {
    if (!window.open(CAPTION, WIDTH, HEIGHT, FONT_PIXELS))
        return false;
    dialogStyle();
    return true;
}

// Draws one frame: the controls, then whatever `drawOver` adds (a box over them). Without
// `input`, queued events wait for a later frame.
void Dialog::frame(bool input, const std::function<void()> &drawOver) {
    window.frame(input, [&] {
        drawControls();
        if (drawOver)
            drawOver();
    });
}

void Dialog::drawControls() {
    ConnectionDialogState &s = state;
    // The name is cut to 259 Windows-1252 bytes, and the UTF-8 copy is cut again to fit the
    // buffer, because conversion can lengthen it (é takes one byte in Windows-1252 and two in
    // UTF-8).
    if (s.name != nameShown) {
        std::string text = toUtf8(s.name.substr(0, CONNECTION_DIALOG_NAME_LIMIT));
        size_t n = std::min(text.size(), sizeof nameField - 1);
        std::memcpy(nameField, text.data(), n);
        nameField[n] = 0;
        nameShown = s.name;
    }
    // The dialog's ImGui window fills the whole OS window. NoBringToFrontOnFocus keeps the combo's
    // list and the address box above it when it is clicked.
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
    // The preview is empty when the index is out of range, for example connection 0 with no
    // connections listed.
    std::string preview = s.connection >= 0 && s.connection < static_cast<int>(s.connections.size())
                              ? toUtf8(s.connections[s.connection])
                              : "";
    if (ImGui::BeginCombo("##connection", preview.c_str())) {
        for (int i = 0; i < static_cast<int>(s.connections.size()); ++i) {
            ImGui::PushID(i);
            // Picking the item that is already selected calls no handler.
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
            // A single click only selects a game. The handler hears of the game only on a
            // double-click, and only while the list is enabled.
            if (ImGui::Selectable(toUtf8(s.games[i]).c_str(), i == s.game))
                s.game = i;
            if (s.gamesEnabled && window.doubleClicked() && ImGui::IsItemHovered()) {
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
        // Setting nameShown as well keeps the next frame from copying the text back over the
        // field.
        s.name = nameShown = utf8ToWindows1252(nameField);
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
    // Escape cancels only while no control is active, so an Escape while typing in the name field
    // does not cancel the dialog.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::IsAnyItemActive() &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
        action = Action::Cancel;
    ImGui::End();
}

// This runs after the frame, so the handler sees this frame's selections, and whatever it changes
// shows from the next frame on.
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

int Dialog::run() {
    handler.opened(*this);
    uint32_t nextTick = 0;
    // tickMs starts at 0, so a handler that sets state.tickMs starts the timer on the next pass.
    int tickMs = 0;
    // ImGui finds what the pointer is over from the previous frame: input waits for the controls
    // to have been drawn once.
    int frames = 0;
    while (result < 0) {
        window.takeEvents();
        action = Action::None;
        // The first frame takes no input, so events queued before it wait for the second frame.
        frame(frames++ > 0, nullptr);
        Action a = action;
        action = Action::None;
        dispatch(a);
        // The close request is cleared so it is reported only once; whether the dialog ends is up
        // to the handler.
        if (result < 0 && window.closeRequested()) {
            window.clearCloseRequest();
            handler.cancelled(*this);
        }
        if (result >= 0)
            break;
        // The refresh timer: restarted whenever the handler starts it anew.
        uint32_t now = milliseconds();
        // For example, with tickMs set to 500 at now = 1000, nextTick is 1500; the tick comes on
        // the first pass at or after 1500, and the next one is due at 2000. The signed difference
        // keeps this working when the 32-bit millisecond count wraps.
        if (state.tickMs != tickMs) {
            tickMs = state.tickMs;
            nextTick = now + static_cast<uint32_t>(tickMs);
        } else if (tickMs > 0 && static_cast<int32_t>(now - nextTick) >= 0) {
            nextTick = now + static_cast<uint32_t>(tickMs);
            handler.tick(*this);
            // A period changed inside tick restarts the timer from now; a period of 0 stops it.
            if (state.tickMs != tickMs) {
                tickMs = state.tickMs;
                nextTick = now + static_cast<uint32_t>(tickMs);
            }
        }
        if (result < 0)
            handler.idle(*this);
        if (result >= 0)
            break;
        uint32_t wait = IDLE_WAIT_MS;
        // This waits until the next tick, at most 100 ms: a tick due in 30 ms waits 30 ms, and an
        // overdue tick waits 0 ms.
        if (tickMs > 0) {
            int32_t left = static_cast<int32_t>(nextTick - milliseconds());
            wait = static_cast<uint32_t>(std::clamp<int32_t>(left, 0, IDLE_WAIT_MS));
        }
        window.takeEvents();
        window.waitForEvents(wait);
    }
    return result;
}

// This runs its own loop of frames while run's loop is suspended inside a handler call. The
// dialog's controls stay drawn under a modal popup.
std::optional<std::string> Dialog::askAddress(const std::string &connection) {
    char address[256] = {};
    std::optional<std::string> answer;
    bool done = false;
    int frames = 0;
    // The ### part makes the popup's ID the same whatever the connection's name is, so
    // OpenPopup("###address") finds the popup while its title shows the name.
    std::string title = toUtf8(connection) + "###address";
    while (!done) {
        window.takeEvents();
        // The first frames open the box and put the keyboard in its field; what the user typed
        // meanwhile waits for them.
        bool input = frames >= 2;
        frame(input, [&] {
            if (frames == 0)
                ImGui::OpenPopup("###address");
            ImVec2 size = ImGui::GetIO().DisplaySize;
            ImGui::SetNextWindowPos(ImVec2(size.x / 2, size.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
            ImGui::SetNextWindowSize(ImVec2(CONTROL_WIDTH, 0));
            // This returns false when the popup is not open, which ends the loop with no answer.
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
            // Enter or OK gives an answer even when it is empty, and the box's text says an empty
            // answer means searching the local network.
            if (ImGui::Button("OK", ImVec2(75, BUTTON_HEIGHT)) || entered) {
                answer = utf8ToWindows1252(address);
                done = true;
            }
            ImGui::SameLine();
            // A cancel leaves answer empty, so the caller gets nothing.
            if (ImGui::Button("Cancel", ImVec2(75, BUTTON_HEIGHT)) ||
                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
                done = true;
            if (done)
                ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        });
        ++frames;
        // Closing the dialog's window cancels the box first; the dialog then sees the close.
        if (window.closeRequested())
            done = true;
        if (!done)
            window.waitForEvents(IDLE_WAIT_MS);
    }
    // A window close wins even over an OK given in the same frame.
    if (window.closeRequested())
        answer.reset();
    // One more frame takes the box away before the handler goes on.
    frame(false, nullptr);
    // No action picked up during the box's frames is left behind.
    action = Action::None;
    return answer;
}

} // namespace

// This returns -1 without calling any handler method when the window cannot be opened.
int runConnectionDialog(ConnectionDialogHandler &handler) {
    Dialog dialog(handler);
    if (!dialog.open())
        return -1;
    return dialog.run();
}

} // namespace pf
