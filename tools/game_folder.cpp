/*
 * Builds a game folder that can be copied anywhere and run. writeGameFolder checks that the output
 * is not the source folder, then creates FOLDER/lib and copies the game's own files through the
 * recursive copyShipped. It then copies the carried libraries into lib, writes the executable with
 * execute permission, and finally writes a desktop entry that points at the folder's absolute
 * path. Every step stops at its first failure, sets `error` and returns false; anything already
 * written stays on disk.
 */
#include "tools/game_folder.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace korva {

namespace {

bool isKorvaSource(const fs::path &path) {
    // Lowercased before comparing, so "GAME.KB" is left out just as "game.kb" is.
    std::string ext = path.extension().string();
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".kb";
}

bool isHidden(const fs::path &path) {
    std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// The same file or folder (through links and differently written paths).
bool same(const fs::path &a, const fs::path &b) {
    std::error_code ec;
    // With the error_code overload a failed check returns false, so a path that does not exist
    // never counts as the same.
    return fs::equivalent(a, b, ec);
}

// Copies the game's own files from `from` into `to`, leaving out what the folder must not carry.
bool copyShipped(const fs::path &from, const fs::path &to, const GameFolder &game, std::string &error) {
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) {
        error = "cannot read the folder " + from.string() + ": " + ec.message();
        return false;
    }
    for (const fs::directory_entry &entry : it) {
        const fs::path &path = entry.path();
        // Skipping the game folder keeps the copy from descending into its own output when FOLDER
        // lies inside filesFrom.
        if (isHidden(path) || same(path, game.folder) || (!game.leaveOut.empty() && same(path, game.leaveOut)))
            continue;
        fs::path target = to / path.filename();
        // directory_entry::is_directory follows symbolic links, so a link to a folder is copied as
        // a real folder tree.
        if (entry.is_directory(ec)) {
            fs::create_directories(target, ec);
            if (ec) {
                error = "cannot make the folder " + target.string() + ": " + ec.message();
                return false;
            }
            if (!copyShipped(path, target, game, error))
                return false;
        } else if (entry.is_regular_file(ec) && !isKorvaSource(path)) {
            // Entries that are neither folders nor regular files are passed over without an error.
            fs::copy_file(path, target, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                error = "cannot copy " + path.string() + " to " + target.string() + ": " + ec.message();
                return false;
            }
        }
    }
    return true;
}

// A desktop entry's string value: \ written as \\ (and no line breaks).
std::string entryString(const std::string &text) {
    std::string out;
    for (char c : text)
        out += c == '\\' ? "\\\\" : c == '\n' ? " " : std::string(1, c);
    return out;
}

// The Exec key's quoted argument: " ` $ \ escaped with a backslash inside the quotes, then the
// string's own escaping.
std::string execArgument(const std::string &path) {
    std::string quoted = "\"";
    for (char c : path) {
        // The quoted argument is escaped, and entryString then doubles each backslash: /g/a$b
        // gives "/g/a\$b" and then "/g/a\\$b" in the file.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return entryString(quoted + "\"");
}

bool writeText(const fs::path &path, const std::string &text, std::string &error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // The stream is checked after close, so a failure while flushing the last bytes is caught as
    // well.
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace

bool writeGameFolder(const GameFolder &game, const std::vector<uint8_t> &executable, std::string &error) {
    std::error_code ec;
    fs::path folder = fs::absolute(game.folder, ec);
    // Refused before anything is created, so the game's source folder never receives the build
    // output.
    if (!game.filesFrom.empty() && same(game.filesFrom, folder)) {
        error = "the game folder " + folder.string() + " is the folder of the game's files: name another one";
        return false;
    }
    fs::create_directories(folder / "lib", ec);
    if (ec) {
        error = "cannot make the folder " + (folder / "lib").string() + ": " + ec.message();
        return false;
    }
    // canonical needs the path to exist, so it runs after the folder is made; the resolved path is
    // the one written into the desktop entry.
    folder = fs::canonical(folder, ec);
    if (!game.filesFrom.empty() && !copyShipped(game.filesFrom, folder, game, error))
        return false;

    if (!game.carriedFiles.empty()) {
        // recursive copies whole subfolders, and overwrite_existing lets a rebuild into the same
        // folder replace older libraries.
        fs::copy(game.carriedFiles, folder / "lib", fs::copy_options::overwrite_existing | fs::copy_options::recursive,
                 ec);
        if (ec) {
            error = "cannot copy the game's libraries from " + game.carriedFiles + ": " + ec.message();
            return false;
        }
    }

    fs::path program = folder / game.name;
    fs::remove(program, ec); // a running game's executable is replaced, not overwritten
    std::ofstream out(program, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(executable.data()), static_cast<std::streamsize>(executable.size()));
    out.close();
    if (!out) {
        error = "cannot write " + program.string();
        return false;
    }
    // The result is rwxr-xr-x: only the owner may write, and everyone may read and run the game.
    fs::permissions(program,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ec);
    if (ec) {
        error = "cannot make " + program.string() + " executable: " + ec.message();
        return false;
    }

    // A desktop entry names its program by its full path: it is written for the folder's place.
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" +
                        entryString(game.name) +
                        "\n"
                        "Exec=" +
                        execArgument(program.string()) +
                        " --windowed\n"
                        "Path=" +
                        entryString(folder.string()) +
                        "\n"
                        "Terminal=false\n"
                        "Categories=Game;\n";
    // The entry's file takes the game's name plus ".desktop" and sits beside the executable.
    return writeText(folder / (game.name + ".desktop"), entry, error);
}

} // namespace korva
