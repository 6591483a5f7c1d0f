// Files, directories and processes.
//
// Programs may name files with Windows paths: `gfx\Player.bmp` for the file
// `gfx/player.bmp`. Every name a program hands over goes through resolvePath before it reaches the
// file system; the functions below that take a name resolve it themselves.
#pragma once

#include "../system/status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pf {

// Maps a program's file name to the file system's: backslashes become '/'; where the path does not
// exist as written, each component is looked up without regard to (ASCII) case, an exact match
// first. When every component but the last is found, the last is kept as written (a file about to
// be created). A path whose directory part cannot be found is returned as written (with '/'), so
// that the operation on it fails as it would have.
std::string resolvePath(const std::string &path);

// ---- open files: descriptors, unbuffered ----

enum class OpenMode {
    ReadWrite, // the file must exist; position 0
    Read,      // the file must exist; position 0
    Write,     // created or truncated to 0 bytes
};

// The failures of the calls below say why: NotFound (no such file or directory), AccessDenied,
// InvalidArgument (a name or offset the call cannot take, a directory to open as a file),
// OutOfMemory, Failed (the system failed it for another reason).

// A descriptor, not inherited by programs that ExecFile starts. A directory is never opened.
Result<int> openFile(const std::string &name, OpenMode mode);
// Bytes read (0 at end of file).
Result<size_t> readFile(int fd, void *buffer, size_t bytes);
// Writes all the bytes; on failure some may have been written.
Status writeFile(int fd, const void *bytes, size_t count);
// Moves to an absolute offset; on failure the position is unchanged.
Status seekFile(int fd, int64_t offset);
// The current offset.
Result<int64_t> fileOffset(int fd);
void closeFile(int fd);

// ---- directory searches ----

// A search for the entries that match a name pattern. The pattern's last component may hold the
// wildcards '*' (any run of characters) and '?' (any one character), matched without regard to
// case; "dir/*" lists the whole directory, "." and ".." first, as Windows programs expect, the
// other entries in the order the system gives them. A pattern without wildcards matches the one
// entry it names.
class DirSearch {
public:
    DirSearch() = default;
    ~DirSearch();
    DirSearch(const DirSearch &) = delete;
    DirSearch &operator=(const DirSearch &) = delete;

    // Starts the search; false when nothing matches (the search is then ended).
    bool start(const std::string &pattern);
    // The current match: its bare name, whether it is a directory, its size in bytes.
    const std::string &name() const {
        return current;
    }
    bool isDirectory() const;
    uint64_t size() const;
    // Moves to the next match; false when there is none (the search is then ended).
    bool next();
    void end();

private:
    bool matches(const std::string &name) const;

    void *dir = nullptr;  // the open directory of a wildcard search
    std::string dirPath;  // the directory that the search looks in
    std::string wildcard; // the name pattern, or empty for a single-entry search
    int dotsGiven = 0;    // how many of ".", ".." were delivered
    std::string current;
    std::string currentPath; // where the current entry is, for its type and size
};

// ---- the file system ----

// The current directory, or "" when it cannot be read.
std::string currentDirectory();
Status changeDirectory(const std::string &name);
Status createDirectory(const std::string &name);
Status removeDirectory(const std::string &name); // refused (Failed) for a non-empty directory
// Copies a file's bytes, replacing `to`. `to` is replaced only by a complete copy: a failed copy
// leaves it as it was, and a file copied onto itself is left alone (InvalidArgument).
Status copyFile(const std::string &from, const std::string &to);
Status deleteFile(const std::string &name); // files only
// The path of `relative` in the folder of the running executable (a game folder carries what its
// game needs beside it: lib/soundfont.sf2, lib/font.ttf); "" when that folder cannot be known.
std::string besideExecutable(const std::string &relative);

// ---- the standard streams ----

// Writes text to standard output at once (a terminal or a pipe sees it before the next input).
void writeStandardOutput(const std::string &text);

enum class LineRead {
    Line,   // a whole line, or the last bytes before the end of the stream
    NotYet, // nothing complete within the wait
    End,    // the stream has ended and every line was taken
};
// Takes one line from standard input (without its LF or CR LF), waiting at most `waitMs` for it.
LineRead readStandardInputLine(std::string &line, int waitMs);

// ---- programs ----

// Splits a command line as Windows programs expect. The program name runs to the first blank
// outside quotes (quotes only group, backslashes are plain). Arguments are separated by blanks
// outside quotes; quotes group and are dropped; before a quote, 2n backslashes stand for n
// backslashes and 2n+1 for n backslashes and a literal quote; other backslashes are plain.
std::vector<std::string> splitCommandLine(const std::string &commandLine);

// Starts the program of a command line directly (no shell) with the split arguments, this
// process's environment and current directory, and waits until it has ended. A program named
// without a directory is looked for in the current directory, then on PATH. A failure when it could
// not be started (NotFound for a program that is not there).
Status runProgram(const std::string &commandLine);

} // namespace pf
