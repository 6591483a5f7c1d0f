// The connection dialog: a modal window, owned by the runtime window, in which the user picks a
// connection, sees the games in progress on it, and joins one (double-click) or creates a new one.
//
// This unit shows the controls and reports what the user does with them; what that means
// (searching, joining, creating, enabling) is decided by a handler, much as a dialog procedure
// does for a dialog template. The handler changes the dialog's state, which the next frame shows.
//
// Threads: the program's thread only. The dialog runs its own loop until the handler ends it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pf {

// The longest name the name field takes, in bytes.
constexpr size_t CONNECTION_DIALOG_NAME_LIMIT = 259;

// What the controls show. Texts are in the program's code page (Windows-1252).
struct ConnectionDialogState {
    std::vector<std::string> connections; // the connection box's items
    int connection = 0;                   // its selected item
    std::vector<std::string> games;       // the games list's items
    int game = -1;                        // its selected item, -1 for none
    bool gamesEnabled = false;
    std::string name; // the name field
    bool nameEnabled = false;
    bool createEnabled = false;
    int tickMs = 0; // while positive, the handler's tick is called this often
};

enum class DialogBox { Warning, Information };

class ConnectionDialog {
public:
    ConnectionDialogState state;

    // Ends the dialog with `result` once the handler returns.
    virtual void end(int result) = 0;
    // A message box owned by the dialog; returns when the user has closed it.
    virtual void message(const std::string &text, const std::string &caption, DialogBox kind) = 0;
    // Asks for the address where the connection `connection` is to look for games, in a box of
    // its own over the dialog; nothing when the user cancels it.
    virtual std::optional<std::string> askAddress(const std::string &connection) = 0;

protected:
    ~ConnectionDialog() = default;
};

// What the user does. Each call may change the dialog's state, show messages or end it.
class ConnectionDialogHandler {
public:
    virtual void opened(ConnectionDialog &dialog) = 0;
    virtual void connectionChosen(ConnectionDialog &dialog) = 0;  // state.connection is the choice
    virtual void gameDoubleClicked(ConnectionDialog &dialog) = 0; // state.game is the game
    virtual void createPressed(ConnectionDialog &dialog) = 0;     // state.name holds the field
    virtual void cancelled(ConnectionDialog &dialog) = 0;         // Cancel, Escape or the window closed
    virtual void tick(ConnectionDialog &dialog) = 0;
    // Called on every pass of the dialog's loop (several times a second at least).
    virtual void idle(ConnectionDialog &dialog) = 0;

protected:
    ~ConnectionDialogHandler() = default;
};

// Shows the dialog (caption "Start Multiplayer Game") and runs it until the handler ends it;
// returns the handler's result, or -1 when the dialog cannot be shown (no display a user could
// see it on, or the window cannot be made).
int runConnectionDialog(ConnectionDialogHandler &handler);

} // namespace pf
