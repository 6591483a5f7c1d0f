// Files, directories and processes on Linux.
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pf {
namespace {

// Why a system call failed, from its errno.
Status statusOf(int error) {
    // Only the errno values listed here are told apart; any other value, such as EEXIST or EIO,
    // becomes Failed.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return Status::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return Status::AccessDenied;
    case EINVAL:
    case EISDIR:
    case ENAMETOOLONG:
        return Status::InvalidArgument;
    case ENOMEM:
        return Status::OutOfMemory;
    default:
        return Status::Failed;
    }
}

// Ok when a system call returned 0, else why it failed.
Status succeeded(int result) {
    // errno is read only when the result is nonzero, so a leftover errno from an earlier call
    // never turns a success into a failure.
    return result == 0 ? Status::Ok : statusOf(errno);
}

bool entryExists(const std::string &path) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link whose target is missing still counts as an
    // existing entry and keeps its name as written.
    return lstat(path.c_str(), &st) == 0;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool equalNoCase(const char *a, const std::string &b) {
    size_t i = 0;
    for (; a[i] && i < b.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    // The strings are equal only when both end at the same index; "ab" against "abc" stops at i =
    // 2 with a[2] == 0 but i != 3, so the result is false.
    return a[i] == 0 && i == b.size();
}

// The entry of `dir` whose name equals `name` without regard to case; "" when there is none.
// Of several such entries the first in byte order is taken, so that the choice does not depend
// on the order in which the directory happens to list them.
std::string findNoCase(const std::string &dir, const std::string &name) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return {};
    std::string found;
    while (dirent *e = readdir(d)) {
        // The strcmp check means that when "Readme" and "README" both match "readme", "README" is
        // kept whichever the directory lists first.
        if (equalNoCase(e->d_name, name) && (found.empty() || strcmp(e->d_name, found.c_str()) < 0))
            found = e->d_name;
    }
    closedir(d);
    return found;
}

// An empty base yields the bare name, a relative path; a base ending in '/', such as "/", gets no
// second slash.
std::string join(const std::string &base, const std::string &name) {
    if (base.empty())
        return name;
    if (base.back() == '/')
        return base + name;
    return base + '/' + name;
}

// Wildcard match without regard to case: '*' any run of characters, '?' any one character.
bool wildMatch(const char *pattern, const char *name) {
    // starP is where the pattern resumes after its latest '*', and starN is how far into the name
    // that star has reached; on a mismatch only the latest star is widened.
    const char *starP = nullptr, *starN = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starP = ++pattern;
            starN = name;
        } else if (*pattern && (*pattern == '?' || lowerAscii(*pattern) == lowerAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starP) {
            // After a mismatch following a star, the star takes one more name character. For
            // "*.txt" against "a.b.txt", the star grows to "a", then "a.", then "a.b", where
            // ".txt" matches.
            pattern = starP;
            name = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc".
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

bool statEntry(const std::string &path, struct stat &st) {
    // stat describes a link's target; when that target is missing, lstat still describes the link,
    // so a dangling link is not reported as absent.
    return stat(path.c_str(), &st) == 0 || lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string resolvePath(const std::string &path) {
    std::string written = path;
    std::replace(written.begin(), written.end(), '\\', '/');
    // The common case, a path that exists as written, costs one lstat; an empty path is returned
    // unchanged.
    if (written.empty() || entryExists(written))
        return written;

    std::string resolved;
    size_t pos = 0;
    // An absolute path resolves from "/", and a relative one starts empty, which stands for the
    // current directory.
    if (written[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    for (;;) {
        size_t slash = written.find('/', pos);
        bool last = slash == std::string::npos;
        // A doubled or trailing slash gives an empty part, which is joined without a lookup.
        std::string part = written.substr(pos, last ? std::string::npos : slash - pos);
        std::string asWritten = join(resolved, part);
        // "." and ".." need no case folding, and a component that exists as written wins over any
        // other spelling.
        if (part.empty() || part == "." || part == ".." || entryExists(asWritten)) {
            resolved = asWritten;
        } else {
            std::string found = findNoCase(resolved.empty() ? "." : resolved, part);
            if (!found.empty())
                resolved = join(resolved, found);
            else if (last)
                return asWritten; // a new entry in an existing directory
            else
                return written;
        }
        if (last)
            return resolved;
        pos = slash + 1;
    }
}

// ---- open files ----

Result<int> openFile(const std::string &name, OpenMode mode) {
    std::string path = resolvePath(name);
    // O_CLOEXEC keeps the descriptor out of programs started by runProgram.
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::ReadWrite:
        flags |= O_RDWR;
        break;
    case OpenMode::Read:
        flags |= O_RDONLY;
        break;
    case OpenMode::Write:
        // 0666 applies only when O_CREAT creates the file, and the process umask still trims it.
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    }
    int fd;
    do
        fd = open(path.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return statusOf(errno);
    struct stat st;
    // Opening a directory read-only succeeds, so the descriptor is checked afterwards; a
    // directory, or an fstat failure, closes it again before returning.
    Status opened = fstat(fd, &st) != 0 ? statusOf(errno) : S_ISDIR(st.st_mode) ? Status::InvalidArgument : Status::Ok;
    if (opened != Status::Ok) {
        close(fd);
        return opened;
    }
    return fd;
}

Result<size_t> readFile(int fd, void *buffer, size_t bytes) {
    ssize_t n;
    do
        n = read(fd, buffer, bytes);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return statusOf(errno);
    return static_cast<size_t>(n);
}

Status writeFile(int fd, const void *bytes, size_t count) {
    auto *p = static_cast<const char *>(bytes);
    while (count > 0) {
        ssize_t n = write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return statusOf(errno);
        // A write that takes no bytes and reports no error would loop forever, so it ends as
        // Failed.
        if (n == 0)
            return Status::Failed;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return Status::Ok;
}

Status seekFile(int fd, int64_t offset) {
    // A negative offset is refused before lseek, so the position is left unchanged.
    if (offset < 0)
        return Status::InvalidArgument;
    off_t r = lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    return r < 0 ? statusOf(errno) : Status::Ok;
}

Result<int64_t> fileOffset(int fd) {
    // Seeking by 0 from the current position moves nothing and yields the offset.
    off_t r = lseek(fd, 0, SEEK_CUR);
    if (r < 0)
        return statusOf(errno);
    return static_cast<int64_t>(r);
}

void closeFile(int fd) {
    close(fd);
}

// ---- directory searches ----

DirSearch::~DirSearch() {
    end();
}

bool DirSearch::start(const std::string &pattern) {
    // Ending first lets one DirSearch be restarted with a new pattern without leaving the previous
    // directory open.
    end();
    std::string path = resolvePath(pattern);
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // Wildcards count only in the last component; a '*' in a directory part is taken literally.
    if (last.find_first_of("*?") == std::string::npos) {
        // One named entry.
        if (path.empty() || !entryExists(path))
            return false;
        // No directory is opened for a single entry, so the following next() finds dir null and
        // ends the search.
        current = last;
        currentPath = path;
        wildcard.clear();
        return true;
    }
    dirPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    dir = opendir(dirPath.c_str());
    if (!dir)
        return false;
    wildcard = last;
    dotsGiven = 0;
    return next();
}

bool DirSearch::matches(const std::string &name) const {
    if (wildMatch(wildcard.c_str(), name.c_str()))
        return true;
    // "name.*" also matches "name" itself: a name without an extension has an empty one ("*.*" is
    // everything).
    size_t n = wildcard.size();
    // "readme.*" fails wildMatch on "README" because the '.' has nothing to match; "readme" is
    // then tried against the name and succeeds.
    return n >= 2 && wildcard.compare(n - 2, 2, ".*") == 0 &&
           wildMatch(wildcard.substr(0, n - 2).c_str(), name.c_str());
}

bool DirSearch::next() {
    if (!dir) {
        end();
        return false;
    }
    // "." and ".." come first, wherever the directory lists them.
    while (dotsGiven < 2) {
        // dotsGiven rises whether or not the dot matches, so each dot is offered once; "*.txt"
        // matches neither, and the loop falls through to the listing.
        const char *dot = dotsGiven++ == 0 ? "." : "..";
        if (matches(dot)) {
            current = dot;
            currentPath = join(dirPath, dot);
            return true;
        }
    }
    while (dirent *e = readdir(static_cast<DIR *>(dir))) {
        // The listed "." and ".." are skipped because the loop above has already offered them.
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if (matches(e->d_name)) {
            current = e->d_name;
            currentPath = join(dirPath, e->d_name);
            return true;
        }
    }
    end();
    return false;
}

void DirSearch::end() {
    if (dir)
        closedir(static_cast<DIR *>(dir));
    // dir is set to null after closing, so the destructor or a repeated end() never closes it
    // twice.
    dir = nullptr;
    current.clear();
    currentPath.clear();
}

bool DirSearch::isDirectory() const {
    struct stat st;
    // After end() currentPath is empty, so stat fails and the answer is false; size() gives 0 in
    // the same case.
    return statEntry(currentPath, st) && S_ISDIR(st.st_mode);
}

uint64_t DirSearch::size() const {
    struct stat st;
    return statEntry(currentPath, st) ? static_cast<uint64_t>(st.st_size) : 0;
}

// ---- the file system ----

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()))
            return buffer.data();
        // ERANGE means the buffer was too short, so it is doubled and getcwd is tried again; any
        // other error gives "".
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

Status changeDirectory(const std::string &name) {
    return succeeded(chdir(resolvePath(name).c_str()));
}

Status createDirectory(const std::string &name) {
    return succeeded(mkdir(resolvePath(name).c_str(), 0777));
}

Status removeDirectory(const std::string &name) {
    return succeeded(rmdir(resolvePath(name).c_str()));
}

Status deleteFile(const std::string &name) {
    return succeeded(unlink(resolvePath(name).c_str()));
}

std::string besideExecutable(const std::string &relative) {
    char exe[4096];
    // readlink does not terminate its text, so the returned length n bounds the string.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    std::string path(exe, static_cast<size_t>(n));
    // Everything up to the last '/' is kept: "/opt/game/run" with "lib/font.ttf" gives
    // "/opt/game/lib/font.ttf".
    return path.substr(0, path.rfind('/') + 1) + relative;
}

Status copyFile(const std::string &from, const std::string &to) {
    std::string source = resolvePath(from), target = resolvePath(to);
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return statusOf(errno);
    struct stat st, targetSt;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) ||
        (stat(target.c_str(), &targetSt) == 0 && targetSt.st_dev == st.st_dev && targetSt.st_ino == st.st_ino)) {
        close(in);
        return Status::InvalidArgument;
    }
    // The copy is made beside the target and renamed over it once complete.
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string temp;
    int out = -1;
    // O_EXCL makes creation fail on a taken name; up to 100 numbered names are tried, and any
    // error other than EEXIST stops the attempts.
    for (int attempt = 0; out < 0 && attempt < 100; ++attempt) {
        temp = dir + "/.kvcopy-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        Status why = statusOf(errno);
        close(in);
        return why;
    }
    std::vector<char> buffer(1 << 16);
    Status copied = Status::Ok;
    for (;;) {
        Result<size_t> n = readFile(in, buffer.data(), buffer.size());
        if (n && *n == 0)
            break;
        copied = n ? writeFile(out, buffer.data(), *n) : n.status();
        if (copied != Status::Ok)
            break;
    }
    close(in);
    // close can report a write error that showed up late; it is kept only when nothing failed
    // earlier, so the first failure wins.
    if (close(out) != 0 && copied == Status::Ok)
        copied = statusOf(errno);
    if (copied == Status::Ok)
        copied = succeeded(rename(temp.c_str(), target.c_str()));
    if (copied != Status::Ok)
        unlink(temp.c_str());
    return copied;
}

// ---- programs ----

std::vector<std::string> splitCommandLine(const std::string &commandLine) {
    std::vector<std::string> args;
    const char *p = commandLine.c_str();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (blank(*p))
        ++p;
    if (!*p)
        return args;

    // The program name: quotes group, nothing is escaped.
    std::string program;
    bool quoted = false;
    // Inside quotes a blank belongs to the program name; the quote characters are dropped.
    for (; *p && (quoted || !blank(*p)); ++p) {
        if (*p == '"')
            quoted = !quoted;
        else
            program += *p;
    }
    args.push_back(program);

    for (;;) {
        while (blank(*p))
            ++p;
        if (!*p)
            break;
        std::string arg;
        quoted = false;
        while (*p && (quoted || !blank(*p))) {
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') {
                    ++n;
                    ++p;
                }
                if (*p == '"') {
                    // With an even count the quote is not consumed, so the next pass toggles
                    // quoting. Three backslashes and a quote give one backslash and a literal
                    // quote; two give one backslash and a toggle.
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++p;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (*p == '"') {
                quoted = !quoted;
                ++p;
            } else {
                arg += *p++;
            }
        }
        args.push_back(arg);
    }
    return args;
}

Status runProgram(const std::string &commandLine) {
    std::vector<std::string> args = splitCommandLine(commandLine);
    if (args.empty() || args[0].empty())
        return Status::InvalidArgument;
    std::string program = args[0];
    // Turning backslashes into '/' lets a name such as tools\x count as having a directory, so it
    // goes through resolvePath.
    std::replace(program.begin(), program.end(), '\\', '/');
    std::string path; // empty: search PATH
    if (program.find('/') != std::string::npos) {
        path = resolvePath(program);
    } else {
        std::string local = resolvePath(program);
        struct stat st;
        // A bare name runs from the current directory only if it is an executable regular file
        // there; otherwise path stays empty and execvp searches PATH.
        if (stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(local.c_str(), X_OK) == 0)
            path = "./" + local;
    }
    args[0] = path.empty() ? program : path;
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // A failed exec is reported through a close-on-exec pipe: the pipe closes unread when the
    // exec succeeds. (posix_spawn cannot report it everywhere: under a user-mode emulator its
    // child is a copy, and a failed exec only shows as exit status 127.)
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return statusOf(errno);
    pid_t pid = fork();
    // errno is saved at once because the closes below may overwrite it before a fork failure is
    // reported.
    int forkError = errno;
    if (pid == 0) {
        // Only the standard streams are passed on; signals start at their defaults, none blocked.
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP)
                signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The write end is placed at descriptor 3 or above, so the two close_range calls leave
        // only it and the lower descriptors. The F_DUPFD_CLOEXEC copy stays close-on-exec.
        int w = report[1] >= 3 ? report[1] : fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        if (w > 3)
            close_range(3, static_cast<unsigned>(w - 1), 0);
        close_range(static_cast<unsigned>(w + 1), ~0u, 0);
        if (path.empty())
            execvp(program.c_str(), argv.data());
        else
            execv(path.c_str(), argv.data());
        int error = errno;
        // This line is reached only when the exec failed. Its errno goes to the parent, and _exit
        // skips atexit handlers and the stdio buffers inherited from the parent.
        ssize_t ignored = write(w, &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    // The parent closes its own write end first; otherwise the read would not see end of file
    // after a successful exec.
    close(report[1]);
    int error = 0;
    ssize_t got = -1;
    if (pid > 0) {
        // read returns 0 when a successful exec closed the pipe, or the errno bytes when the exec
        // failed.
        while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
    }
    close(report[0]);
    if (pid < 0)
        return statusOf(forkError);
    int status;
    // The child is reaped in both cases, and an interrupted wait is retried; the program's exit
    // status is not passed on.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got > 0)
        return statusOf(error); // the exec's own errno
    return Status::Ok;
}

// ---- the standard streams ----

void writeStandardOutput(const std::string &text) {
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

namespace {

// Bytes that have been read but not yet returned wait here between calls, so a line split across
// reads is joined.
std::string inputPending; // read from standard input, not yet taken as lines
bool inputEnded = false;

} // namespace

LineRead readStandardInputLine(std::string &line, int waitMs) {
    for (;;) {
        size_t end = inputPending.find('\n');
        if (end != std::string::npos) {
            line = inputPending.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            inputPending.erase(0, end + 1);
            return LineRead::Line;
        }
        if (inputEnded) {
            if (inputPending.empty())
                return LineRead::End;
            // An unterminated last piece is returned as a final line; the next call then reports
            // End.
            line = std::move(inputPending);
            inputPending.clear();
            return LineRead::Line;
        }
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        int n = poll(&ready, 1, waitMs);
        if (n == 0 || (n < 0 && errno == EINTR))
            return LineRead::NotYet;
        char bytes[4096];
        // A poll error other than EINTR leaves got at -1 and ends the input the same way a read
        // error does.
        ssize_t got = n < 0 ? -1 : read(STDIN_FILENO, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            return LineRead::NotYet;
        if (got <= 0)
            inputEnded = true;
        else
            inputPending.append(bytes, static_cast<size_t>(got));
        // After one read, later passes only check without waiting, so a call waits at most once.
        waitMs = 0;
    }
}

} // namespace pf
