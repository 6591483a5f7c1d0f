// The path resolver and the command-line splitter of the file platform, and the file objects that
// a program leaves open, released with the runtime's window.
#include "platform/files/files.h"
#include "runtime/core/runtime.h"
#include "runtime/lang/strings.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Creates or truncates the file; the stream is a temporary, so the bytes are on disk when the call
// returns.
void touch(const std::string &path, const std::string &bytes = "") {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A directory tree for one test, removed afterwards.
class PathTree : public testing::Test {
protected:
    // "Twin" and "twin" side by side give a case-insensitive lookup two candidates, and "file dir"
    // puts blanks in both a directory and a file name.
    void SetUp() override {
        char tmpl[] = "/tmp/korva-paths-XXXXXX";
        root = mkdtemp(tmpl);
        // "Mixed" comes before "Mixed/Sub" because mkdir makes only the last component.
        for (const char *d : {"Data", "Mixed", "Mixed/Sub", "Save", "Twin", "twin", "file dir"})
            mkdir((root + "/" + d).c_str(), 0755);
        touch(root + "/Data/Level1.txt");
        touch(root + "/Mixed/Sub/File.TXT");
        touch(root + "/file dir/Name With Blanks.txt");
    }
    void TearDown() override {
        std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string root;
};

// Each name follows root and a backslash, so every backslash, the one after root too, must come
// out as a slash. A missing last component keeps the resolved directories before it, but a missing
// directory part returns the whole name as written, only with slashes.
TEST_F(PathTree, ResolvesWindowsNamesToTheFilesThatExist) {
    struct Case {
        const char *written;
        const char *resolved;
    };
    const Case cases[] = {
        {"Data\\Level1.txt", "Data/Level1.txt"},             // exact, backslash only
        {"data\\level1.TXT", "Data/Level1.txt"},             // every component by case
        {"DATA\\", "Data/"},                                 // a trailing separator stays
        {"mixed\\SUB\\file.txt", "Mixed/Sub/File.TXT"},      // several levels
        {"MIXED/sub//FILE.txt", "Mixed/Sub/File.TXT"},       // forward slashes, an empty component
        {"Data\\..\\MIXED\\.\\sub", "Data/../Mixed/./Sub"},  // . and .. pass through
        {"SAVE\\New.dat", "Save/New.dat"},                   // a new last component, kept as written
        {"Missing\\x.txt", "Missing/x.txt"},                 // no such directory: as written
        {"data\\Missing\\x.txt", "data/Missing/x.txt"},      // a directory part not found: all as written
        {"data\\level1.txt\\x", "Data/Level1.txt/x"},        // a file used as a directory: fails later
        {"twin", "twin"},                                    // the exact name before one by case
        {"TWIN", "Twin"},                                    // several by case: the first in byte order
        {"FILE DIR\\name with blanks.TXT", "file dir/Name With Blanks.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(pf::resolvePath(root + "\\" + c.written), root + "/" + c.resolved);
    }
}

// Relative names come back relative: ".\\data" keeps its "./" and "" stays empty. EXPECT is used
// between the two chdir calls so the working directory is restored even when a check fails.
TEST_F(PathTree, ResolvesRelativeNamesFromTheCurrentDirectory) {
    char saved[4096];
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(pf::resolvePath("DATA\\LEVEL1.TXT"), "Data/Level1.txt");
    EXPECT_EQ(pf::resolvePath(".\\data"), "./Data");
    EXPECT_EQ(pf::resolvePath("save\\New.dat"), "Save/New.dat");
    EXPECT_EQ(pf::resolvePath("nothing"), "nothing");
    EXPECT_EQ(pf::resolvePath(""), "");
    ASSERT_EQ(chdir(saved), 0);
}

// Windows rules: "*.*" and "readme.*" both match "readme", which has no dot, and a missing
// directory matches nothing. Names are compared as multisets, so order is checked only for "." and
// "..".
TEST_F(PathTree, SearchesMatchWildcardsWithoutRegardToCase) {
    touch(root + "/Data/b.TXT", "12");
    touch(root + "/Data/readme");
    struct Case {
        const char *pattern;
        std::multiset<std::string> names;
    };
    const Case cases[] = {
        {"data\\*", {".", "..", "Level1.txt", "b.TXT", "readme"}},
        {"data\\*.*", {".", "..", "Level1.txt", "b.TXT", "readme"}},
        {"data\\*.txt", {"Level1.txt", "b.TXT"}},
        {"data\\?.txt", {"b.TXT"}},
        {"data\\L*1*", {"Level1.txt"}},
        {"data\\readme.*", {"readme"}},
        {"data\\*.none", {}},
        {"nodir\\*", {}},
        {"DATA\\B.txt", {"b.TXT"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        pf::DirSearch search;
        std::vector<std::string> got;
        // start leaves the search on its first match, so name() is read before next(); when start
        // fails nothing matched and name() is never called.
        if (search.start(root + "\\" + c.pattern)) {
            do
                got.push_back(search.name());
            while (search.next());
        }
        EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()), c.names);
        if (c.names.count(".")) {
            ASSERT_GE(got.size(), 2u);
            EXPECT_EQ(got[0], ".");
            EXPECT_EQ(got[1], "..");
        }
    }
    // Restarting one object, with forward slashes and lower case, finds b.TXT and its 2 bytes;
    // then "*" starts on ".", which is a directory.
    pf::DirSearch one;
    ASSERT_TRUE(one.start(root + "/data/B.TXT"));
    EXPECT_FALSE(one.isDirectory());
    EXPECT_EQ(one.size(), 2u);
    ASSERT_TRUE(one.start(root + "/data/*"));
    EXPECT_TRUE(one.isDirectory());
}

// Quotes group and are dropped, even mid-word; backslashes are literal except before a quote,
// where 2n of them give n and the quote toggles, and 2n+1 give n and a literal quote. An
// unterminated quote runs to the end, and a blank line gives no arguments.
TEST(CommandLines, SplitAsWindowsProgramsExpect) {
    struct Case {
        const char *line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"prog", {"prog"}},
        {"  prog   a\tb  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog \\\"q\\\"", {"prog", "\"q\""}},
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
        {"prog C:\\dir\\file", {"prog", "C:\\dir\\file"}},
        {"prog \"unterminated arg", {"prog", "unterminated arg"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(pf::splitCommandLine(c.line), c.args);
    }
}

// Descriptor names are numbers, so skipping names with a leading dot skips only "." and "..". If
// /proc/self/fd cannot be opened the result is -1.
int openDescriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n - 1; // the listing's own
}

// The program-side view: commands looked up by signature and called as compiled code calls them.
int32_t (*writeFileCmd)(RtString *);
// The lambda given to execute captures nothing, so the commands it calls and the counts it reports
// back live at namespace scope.
int32_t (*readFileCmd)(RtString *);
int32_t (*readDirCmd)(RtString *);
void (*writeLineCmd)(int32_t, RtString *);
std::string leftOpenDir;
int descriptorsWhileRunning, resourcesWhileRunning;

// Inside execute a file is opened for writing with a line left in it, reopened for reading, and
// the directory is read twice, none of them closed; after execute returns all must be released and
// the line must be in the file.
TEST(FileResources, ReleasedWhenTheWindowIsDestroyed) {
    Runtime &runtime = *runtimeGetRuntime();
    runtime.startup(nullptr);
    while (const char *sym = runtime.nextSym()) {
        // symValue's integer is widened through uintptr_t into a function address.
        auto address = reinterpret_cast<void *>(static_cast<uintptr_t>(runtime.symValue(sym)));
        if (strcmp(sym, "%WriteFile$filename") == 0)
            writeFileCmd = reinterpret_cast<int32_t (*)(RtString *)>(address);
        if (strcmp(sym, "%ReadFile$filename") == 0)
            readFileCmd = reinterpret_cast<int32_t (*)(RtString *)>(address);
        if (strcmp(sym, "%ReadDir$dirname") == 0)
            readDirCmd = reinterpret_cast<int32_t (*)(RtString *)>(address);
        if (strcmp(sym, "WriteLine%file$string") == 0)
            writeLineCmd = reinterpret_cast<void (*)(int32_t, RtString *)>(address);
    }
    // A missing command would be called through null inside execute, so the test stops here
    // instead.
    ASSERT_TRUE(writeFileCmd && readFileCmd && readDirCmd && writeLineCmd);

    char tmpl[] = "/tmp/korva-left-XXXXXX";
    leftOpenDir = mkdtemp(tmpl);
    int before = openDescriptors();
    int resourcesBefore = RtResource::count();
    static int resourcesAtStart;
    runtime.execute(
        [] {
            // The window's own resources (the default font) are there from the start.
            resourcesAtStart = RtResource::count();
            int32_t out = writeFileCmd(newString(leftOpenDir + "/out.txt"));
            writeLineCmd(out, newString(std::string_view("pending")));
            readFileCmd(newString(leftOpenDir + "/out.txt"));
            readDirCmd(newString(leftOpenDir));
            readDirCmd(newString(leftOpenDir + "\\"));
            descriptorsWhileRunning = openDescriptors();
            resourcesWhileRunning = RtResource::count();
        },
        nullptr, false);
    // Four: the writer, the reader and the two directory reads; descriptors get only a lower
    // bound.
    EXPECT_EQ(resourcesWhileRunning, resourcesAtStart + 4);
    EXPECT_GE(descriptorsWhileRunning, before + 4);
    // Both counts return to the baselines taken before execute, although no close was ever called.
    EXPECT_EQ(RtResource::count(), resourcesBefore);
    EXPECT_EQ(openDescriptors(), before);
    std::ifstream in(leftOpenDir + "/out.txt", std::ios::binary);
    // The unclosed writer was flushed on release, and the line ends in CR LF.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "pending\r\n");
    std::system(("rm -rf '" + leftOpenDir + "'").c_str());
}

} // namespace
