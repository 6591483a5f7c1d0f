// korva bundle -o DIR/: a complete game folder that a player copies anywhere and runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korva {

struct GameFolder {
    std::string folder;       // where the game goes (made when missing)
    std::string name;         // the game executable's name (the source's, without its extension)
    std::string filesFrom;    // the folder whose files the game ships with ("" for none)
    std::string leaveOut;     // a file of that folder not to ship (the program given), or ""
    std::string carriedFiles; // the libraries, soundfont and font that go into lib/
};

// Writes the game folder: `executable` as FOLDER/NAME; every file and folder beside and below
// `filesFrom` except Korva Basic sources (.kb), hidden files and folders (a name starting with
// '.') and the game folder itself; everything in `carriedFiles` into FOLDER/lib (the game's run
// path looks there); and NAME.desktop, a desktop entry that starts the game in a window from the
// folder where it now lies. False with `error` set when something cannot be written.
bool writeGameFolder(const GameFolder &game, const std::vector<uint8_t> &executable, std::string &error);

} // namespace korva
