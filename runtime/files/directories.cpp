// Directory listings and the file-system commands: the current directory, creating and deleting
// directories and files, file types and sizes, copies, and running other programs.
#include "runtime/core/symbols.h"
#include "runtime/core/runtime.h"
#include "runtime/lang/strings.h"

#include "platform/files/files.h"

#include <memory>

namespace {

// A directory search reached through a runtime handle. Once the search has no entry after the
// current one, exhausted is set and NextFile returns empty strings.
class DirListing final : public RtResource {
public:
    static constexpr uint32_t TAG = 0x44495245; // "DIRE"
    static constexpr const char *INVALID = "Not a valid directory";
    pf::DirSearch search;                       // its current entry is the one NextFile returns next
    bool exhausted = false;

    DirListing() : RtResource(TAG) {
    }
};

int32_t readDir(RtString *dirname) {
    auto listing = std::make_unique<DirListing>();
    std::string pattern = takeText(dirname);
    // A trailing backslash gets only "*": "C:\games\" and "C:\games" both become "C:\games\*". An
    // empty name gives "\*".
    pattern += !pattern.empty() && pattern.back() == '\\' ? "*" : "\\*";
    // On failure the unique_ptr frees the listing and 0 is returned. Only a started search is
    // released to a handle.
    if (!listing->search.start(pattern))
        return 0;
    return handleOf(listing.release());
}

RtString *nextFile(int32_t dir) {
    DirListing *d = resources().check<DirListing>(dir);
    if (d->exhausted)
        return newString();
    // The name is taken before advancing, so the first call gives the entry that start found.
    RtString *name = newString(d->search.name());
    if (!d->search.next())
        d->exhausted = true;
    return name;
}

void closeDir(int32_t dir) {
    delete resources().check<DirListing>(dir);
}

// ---- the file system ----

RtString *currentDir() {
    return newString(pf::currentDirectory());
}

void changeDir(RtString *dir) {
    pf::changeDirectory(takeText(dir));
}

void createDir(RtString *dir) {
    pf::createDirectory(takeText(dir));
}

void deleteDir(RtString *dir) {
    pf::removeDirectory(takeText(dir));
}

int32_t fileType(RtString *file) {
    pf::DirSearch search;
    if (!search.start(takeText(file)))
        return 0;
    // 0 means nothing matched, 1 a file, 2 a directory.
    return search.isDirectory() ? 2 : 1;
}

int32_t fileSize(RtString *file) {
    pf::DirSearch search;
    if (!search.start(takeText(file)) || search.isDirectory())
        return 0;
    // Only the low 32 bits are kept, so sizes from 2 GiB up come back negative or wrapped.
    return static_cast<int32_t>(static_cast<uint32_t>(search.size()));
}

void copyFile(RtString *file, RtString *to) {
    std::string from = takeText(file);
    pf::copyFile(from, takeText(to));
}

void deleteFile(RtString *file) {
    pf::deleteFile(takeText(file));
}

// Runs a command line and waits for the program to end; the window is not serviced meanwhile.
int32_t execFile(RtString *exefile) {
    // A failed run resumes the program and returns 0. A successful one polls once after the
    // program ends and returns 1.
    if (pf::runProgram(takeText(exefile)) != pf::Status::Ok) {
        resumeProgram();
        return 0;
    }
    poll();
    return 1;
}

void registerCommands() {
    KV_REGISTER("%ReadDir$dirname", readDir);
    KV_REGISTER("$NextFile%dir", nextFile);
    KV_REGISTER("CloseDir%dir", closeDir);
    KV_REGISTER("$CurrentDir", currentDir);
    KV_REGISTER("ChangeDir$dir", changeDir);
    KV_REGISTER("CreateDir$dir", createDir);
    KV_REGISTER("DeleteDir$dir", deleteDir);
    KV_REGISTER("%FileType$file", fileType);
    KV_REGISTER("%FileSize$file", fileSize);
    KV_REGISTER("CopyFile$file$to", copyFile);
    KV_REGISTER("DeleteFile$file", deleteFile);
    KV_REGISTER("%ExecFile$exefile", execFile);
}

} // namespace

extern const Module directoriesModule = {.name = "directories", .registerCommands = registerCommands};
