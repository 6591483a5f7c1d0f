// Tests for the ELF object -> ProgramImage converter. Objects are produced at test time
// by the gcc on PATH (same flags the build uses for game code); malformed objects are
// made by damaging real ones.
#include "tools/elfimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using korva::ObjectFile;

namespace {

// -m32 and -c give i386 relocatable objects, which the converter requires; -fno-pic keeps GOT
// relocations out, and one rejection case adds -fpic to get them.
const char *const kFlags = "-m32 -c -ffreestanding -fno-pic -fno-builtin -fno-stack-protector -O1";

// In `symbols` the offset is where the symbol lies in the code; in the relocation lists it is the
// offset of the 4-byte field to patch.
struct Record {
    std::string name;
    uint32_t offset;
};

struct Image {
    std::vector<uint8_t> code;
    // `relative` fields get the target's distance from the field and `absolute` fields its
    // address, both added to the value already in the field, as linkImage does.
    std::vector<Record> symbols, relative, absolute;

    // Linear search returning the first record of that name, or null.
    const Record *symbol(const std::string &name) const {
        for (const Record &r : symbols)
            if (r.name == name) return &r;
        return nullptr;
    }
    // Reads the signed value a relocation field holds before linking; the caller must keep offset
    // + 4 within the code.
    int32_t field(uint32_t offset) const {
        int32_t v;
        std::memcpy(&v, code.data() + offset, 4);
        return v;
    }
};

// Reads 4 bytes at pos and advances it; throws rather than reading past the end.
uint32_t get32(const std::vector<uint8_t> &b, size_t &pos) {
    if (pos + 4 > b.size()) throw std::runtime_error("image truncated");
    uint32_t v;
    std::memcpy(&v, b.data() + pos, 4);
    pos += 4;
    return v;
}

// Reads a ProgramImage back, checking that it is well formed and that nothing follows it.
Image parseImage(const std::vector<uint8_t> &bytes) {
    // Layout: a 32-bit code size, the code, then three lists (symbols, relative, absolute), each a
    // 32-bit count of NUL-terminated names each followed by a 32-bit offset. With a code size of 5
    // the code is bytes 4 to 8 and the symbol count starts at byte 9.
    Image img;
    size_t pos = 0;
    const uint32_t codeSize = get32(bytes, pos);
    if (pos + codeSize > bytes.size()) throw std::runtime_error("code truncated");
    img.code.assign(bytes.begin() + pos, bytes.begin() + pos + codeSize);
    pos += codeSize;
    for (std::vector<Record> *list : {&img.symbols, &img.relative, &img.absolute}) {
        const uint32_t count = get32(bytes, pos);
        for (uint32_t i = 0; i < count; ++i) {
            // When pos is already at the end, find returns end and the name counts as
            // unterminated.
            const auto nul = std::find(bytes.begin() + pos, bytes.end(), 0);
            if (nul == bytes.end()) throw std::runtime_error("unterminated name");
            std::string name(bytes.begin() + pos, nul);
            // Skips past the NUL so the offset is read from the next byte.
            pos = nul - bytes.begin() + 1;
            const uint32_t offset = get32(bytes, pos);
            list->push_back({name, offset});
        }
    }
    if (pos != bytes.size()) throw std::runtime_error("trailing bytes after image");
    // A field must fit whole: with 8 bytes of code, offset 4 passes and offset 5 fails.
    for (const std::vector<Record> *list : {&img.relative, &img.absolute})
        for (const Record &r : *list)
            if (r.offset + 4 > codeSize) throw std::runtime_error("relocation field outside code: " + r.name);
    // A symbol offset equal to the code size passes; only offsets beyond it fail.
    for (const Record &r : img.symbols)
        if (r.offset > codeSize) throw std::runtime_error("symbol outside code: " + r.name);
    return img;
}

// Does what the runtime loader does: places the code at `base` and patches every field.
// Names that are not image symbols are looked up in `externals`.
std::vector<uint8_t> linkImage(const Image &img, uint32_t base, const std::map<std::string, uint32_t> &externals = {}) {
    // Works on a copy, so the same parsed image can be linked again at another base.
    std::vector<uint8_t> code = img.code;
    // Image symbols win over externals; a name found in neither throws, which fails the calling
    // test.
    auto address = [&](const std::string &name) -> uint32_t {
        if (const Record *s = img.symbol(name)) return base + s->offset;
        auto it = externals.find(name);
        if (it == externals.end()) throw std::runtime_error("unresolved symbol " + name);
        return it->second;
    };
    // Adds to the field instead of overwriting it, since the field already holds the addend; the
    // sum wraps modulo 2^32, so negative addends work.
    auto patch = [&](uint32_t off, uint32_t value) {
        uint32_t v;
        std::memcpy(&v, code.data() + off, 4);
        v += value;
        std::memcpy(code.data() + off, &v, 4);
    };
    // The stored -4 makes the result relative to the field's end, where the next instruction
    // starts. Base 0x10000, field at 1, __MAIN at 0x20: 0x10020 - 0x10001 - 4 = 0x1B, and 5 + 0x1B
    // = 0x20.
    for (const Record &r : img.relative) patch(r.offset, address(r.name) - (base + r.offset));
    // The field keeps its addend, so q, set to "world" + 2, links to two bytes into the string.
    for (const Record &r : img.absolute) patch(r.offset, address(r.name));
    return code;
}

// Unsigned read of a linked field, with no bounds check.
uint32_t word(const std::vector<uint8_t> &code, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, code.data() + offset, 4);
    return v;
}

// Each test gets its own directory, named by process id and a counter, so parallel test processes
// and successive tests never share files.
class ElfImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("korva_elfimage_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    // Compiles `source` (C, or assembly when `file` ends in .s) into an object named after `file`.
    ObjectFile compile(const std::string &file, const std::string &source, const std::string &extraFlags = "") {
        const fs::path src = dir_ / file;
        // "m.c" becomes "m.o", the name the converter's error messages start with.
        const std::string objName = fs::path(file).replace_extension(".o").string();
        const fs::path obj = dir_ / objName;
        std::ofstream(src) << source;
        // Paths are single-quoted for the shell; extraFlags come after kFlags, so a later -m64
        // overrides -m32.
        const std::string cmd = std::string("gcc ") + kFlags + " " + extraFlags + " '" + src.string() + "' -o '" +
                                obj.string() + "' 2>'" + (dir_ / "gcc.log").string() + "'";
        // On failure the log is reported and an object with no bytes is returned, so the build
        // that follows fails as well.
        if (std::system(cmd.c_str()) != 0) {
            std::ifstream log(dir_ / "gcc.log");
            ADD_FAILURE() << "gcc failed on " << file << ":\n" << std::string(std::istreambuf_iterator<char>(log), {});
            return {objName, {}};
        }
        std::ifstream in(obj, std::ios::binary);
        return {objName, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    }

    // A failed build is reported with its error text; parseImage still runs on what came back and
    // throws on bytes that do not form an image.
    Image build(const std::vector<ObjectFile> &objects) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(korva::buildProgramImage(objects, bytes, error)) << error;
        return parseImage(bytes);
    }

    std::string buildError(const std::vector<ObjectFile> &objects) {
        // Starting with three bytes shows that a failed build clears its output rather than
        // leaving it.
        std::vector<uint8_t> bytes{1, 2, 3};
        std::string error;
        EXPECT_FALSE(korva::buildProgramImage(objects, bytes, error));
        EXPECT_TRUE(bytes.empty());
        return error;
    }

    fs::path dir_;
};

// __MAIN must be at offset 0 or reached from there. In the third case helper comes first in .text,
// so a 5-byte jmp goes before the code; in the second, -ffunction-sections gives __MAIN a section
// of its own that can be placed first, with no jump.
TEST_F(ElfImageTest, MainIsAtOffsetZero) {
    struct Case {
        const char *label, *source, *flags;
        bool stub;
    } cases[] = {
        {"only function", "int __MAIN(void) { return 42; }", "", false},
        {"own section", "__attribute__((noinline)) int helper(int x) { return x * 7; }\n"
                        "int __MAIN(void) { return helper(3); }", "-ffunction-sections", false},
        {"after another function", "__attribute__((noinline)) int helper(int x) { return x * 7; }\n"
                                   "int __MAIN(void) { return helper(3); }", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const Image img = build({compile("m.c", c.source, c.flags)});
        const Record *main = img.symbol("__MAIN");
        ASSERT_NE(main, nullptr);
        if (!c.stub) {
            EXPECT_EQ(main->offset, 0u);
            continue;
        }
        ASSERT_GE(img.code.size(), 5u);
        EXPECT_GT(main->offset, 0u);
        // 0xE9 is jmp rel32; its field holds -4, and a relative record for __MAIN points at offset
        // 1.
        EXPECT_EQ(img.code[0], 0xE9);
        EXPECT_EQ(img.field(1), -4);
        ASSERT_FALSE(img.relative.empty());
        EXPECT_EQ(img.relative[0].name, "__MAIN");
        EXPECT_EQ(img.relative[0].offset, 1u);
        // Once linked, the jump lands on __MAIN.
        const std::vector<uint8_t> linked = linkImage(img, 0x10000);
        // The jump ends at offset 5, so its target is 5 plus the linked field.
        EXPECT_EQ(5 + static_cast<int32_t>(word(linked, 1)), static_cast<int32_t>(main->offset));
    }
}

// An undefined function leaves no image symbol, only one relative record on a call rel32 (0xE8)
// field holding -4, and no absolute record.
TEST_F(ElfImageTest, ExternalCallBecomesRelativeRecord) {
    const Image img = build({compile("call.c", "void _fcls(int);\nvoid __MAIN(void) { _fcls(7); }")});
    EXPECT_EQ(img.symbol("_fcls"), nullptr);
    int calls = 0;
    for (const Record &r : img.relative) {
        if (r.name != "_fcls") continue;
        ++calls;
        ASSERT_GE(r.offset, 1u);
        EXPECT_EQ(img.code[r.offset - 1], 0xE8);  // call rel32 (or jmp for a tail call)
        EXPECT_EQ(img.field(r.offset), -4);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(img.absolute.empty());
}

TEST_F(ElfImageTest, LocalDataIsReachedThroughSectionSymbols) {
    // String constants, static variables (initialised and in .bss) and a static function:
    // all are local, so the image must refer to them through "__sec.N" symbols.
    // (-ffunction-sections keeps the call to `twice` from being resolved by the assembler.)
    const Image img = build({compile("data.c", R"(
        const char *p = "hello";
        const char *q = "world" + 2;
        const char *r = "abc" + 1;
        static int counter = 5;
        int *pc = &counter;
        static int zeros[100];
        int *pz = &zeros[10];
        static __attribute__((noinline)) int twice(int x) { return x * 2; }
        int (*pt)(int) = twice;
        void _fputs(const char *);
        void __MAIN(void) { _fputs("from code"); zeros[1] = twice(counter); }
    )", "-ffunction-sections")});
    const uint32_t base = 0x20000;
    // Only _fputs lies outside the image, so it is the only external linkImage needs.
    const std::vector<uint8_t> code = linkImage(img, base, {{"_fputs", 0x1000}});
    // Reads a pointer variable after linking and subtracts the base, giving the image offset it
    // points at; a missing symbol gives 0 after recording a failure.
    auto pointee = [&](const char *name) {
        const Record *s = img.symbol(name);
        EXPECT_NE(s, nullptr) << name;
        return s ? word(code, s->offset) - base : 0u;
    };
    auto cstring = [&](uint32_t off) { return std::string(reinterpret_cast<const char *>(code.data() + off)); };

    EXPECT_EQ(cstring(pointee("p")), "hello");
    // "world" + 2 lands two bytes into the string, so the addend survives linking.
    EXPECT_EQ(cstring(pointee("q")), "rld");
    EXPECT_EQ(cstring(pointee("r")), "bc");
    EXPECT_EQ(word(code, pointee("pc")), 5u);
    // pz points at zeros[10], which must read as zero.
    EXPECT_EQ(word(code, pointee("pz")), 0u);
    // The function pointer and the call in __MAIN reach the same static function.
    const uint32_t twice = pointee("pt");
    bool callsTwice = false;
    // A relative field's end plus its linked value is the target's offset, so matching pt's target
    // shows the call and the pointer meet in twice.
    for (const Record &r : img.relative)
        if (r.offset + 4 + word(code, r.offset) == twice) callsTwice = true;
    EXPECT_TRUE(callsTwice);

    // Every pointer field is an absolute record against a synthetic section symbol, and
    // __MAIN's string argument is one as well.
    int sectionRefs = 0;
    for (const Record &r : img.absolute) {
        // rfind at position 0 tests for the prefix.
        EXPECT_EQ(r.name.rfind("__sec.", 0), 0u) << r.name;
        EXPECT_NE(img.symbol(r.name), nullptr) << r.name;
        ++sectionRefs;
    }
    // At least seven: p, q, r, pc, pz and pt, plus the string __MAIN passes.
    EXPECT_GE(sectionRefs, 7);
    bool passesString = false;
    // The bounds check keeps cstring inside the code before it reads the target.
    for (const Record &r : img.absolute)
        if (word(code, r.offset) - base < code.size() && cstring(word(code, r.offset) - base) == "from code")
            passesString = true;
    EXPECT_TRUE(passesString);
}

// table is 300 ints (1200 bytes) and grid 16 doubles (128 bytes); both must be 4-aligned and read
// as zero. buf is static and is not looked up, so only the total size shows it.
TEST_F(ElfImageTest, BssIsZeroFilledAndAligned) {
    const Image img = build({compile("bss.c", R"(
        int table[300];
        double grid[16];
        static char buf[4096];
        void fill(int i, char c) { buf[i] = c; }
        int __MAIN(void) { return table[3] + buf[9] + (int)grid[1]; }
    )")});
    for (auto [name, size] : {std::pair{"table", 1200u}, std::pair{"grid", 128u}}) {
        SCOPED_TRACE(name);
        const Record *s = img.symbol(name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->offset % 4, 0u);
        ASSERT_LE(s->offset + size, img.code.size());
        EXPECT_TRUE(std::all_of(img.code.begin() + s->offset, img.code.begin() + s->offset + size,
                                [](uint8_t b) { return b == 0; }));
    }
    EXPECT_GE(img.code.size(), 1200u + 128u + 4096u);
}

// Code and constants come first, and writable data (initialised, zeroed and tentative) starts on a
// page of its own after them, whatever the order of the objects; without writable data there is no
// padding.
TEST_F(ElfImageTest, WritableDataStartsOnAPageOfItsOwn) {
    const ObjectFile data = compile("data.c", R"(
        int score = 5;
        int zeroed[3];
        const char title[] = "Boxes";
        int *scoreAt(void) { return &score; }
    )");
    // -fcommon makes frames a tentative definition, the third kind of writable data.
    const ObjectFile main = compile("main.c", R"(
        int frames;
        int *scoreAt(void);
        void __MAIN(void) { ++frames; ++*scoreAt(); }
    )", "-fcommon");
    for (const auto &objects : {std::vector{data, main}, std::vector{main, data}}) {
        const Image img = build(objects);
        uint32_t codeEnd = 0, dataStart = UINT32_MAX;
        // The largest start offset among code and constants stands for the end of code, enough to
        // place it below the first writable symbol.
        for (const char *name : {"__MAIN", "scoreAt", "title"}) {
            ASSERT_NE(img.symbol(name), nullptr) << name;
            codeEnd = std::max(codeEnd, img.symbol(name)->offset);
        }
        for (const char *name : {"score", "zeroed", "frames"}) {
            ASSERT_NE(img.symbol(name), nullptr) << name;
            dataStart = std::min(dataStart, img.symbol(name)->offset);
        }
        // 4096: the first writable symbol opens the second page.
        EXPECT_EQ(dataStart, 4096u);
        EXPECT_LT(codeEnd, dataStart);
        // score keeps its initial 5 at its new place once linked.
        EXPECT_EQ(word(linkImage(img, 0x10000), img.symbol("score")->offset), 5u);
    }
    // Only code and a read-only constant: no page padding, so fewer than 4096 bytes.
    EXPECT_LT(build({compile("code.c", "const int lives = 3;\nint __MAIN(void) { return lives; }")}).code.size(), 4096u);
}

TEST_F(ElfImageTest, ObjectsReferToEachOthersGlobals) {
    const ObjectFile lib = compile("lib.c", R"(
        int counter = 3;
        int *self = &counter;
        int helper(int x) { return x + counter; }
    )");
    const ObjectFile main = compile("main.c", R"(
        extern int counter;
        int helper(int);
        void __MAIN(void) { counter = helper(counter); }
    )");
    // __MAIN goes first even when its object does not.
    const Image img = build({lib, main});
    const Record *mainSym = img.symbol("__MAIN");
    ASSERT_NE(mainSym, nullptr);
    EXPECT_EQ(mainSym->offset, 0u);
    for (const char *name : {"counter", "self", "helper"}) EXPECT_NE(img.symbol(name), nullptr) << name;

    auto names = [](const std::vector<Record> &records) {
        std::multiset<std::string> s;
        for (const Record &r : records) s.insert(r.name);
        return s;
    };
    // The call to helper crosses objects and becomes a single relative record.
    EXPECT_EQ(names(img.relative).count("helper"), 1u);
    EXPECT_GE(names(img.absolute).count("counter"), 3u);  // uses in __MAIN and helper, plus `self`

    // Everything resolves inside the image, and the result is reproducible.
    const uint32_t base = 0x40000;
    const std::vector<uint8_t> code = linkImage(img, base);
    // self is initialised to &counter, so once linked it holds counter's address.
    EXPECT_EQ(word(code, img.symbol("self")->offset), base + img.symbol("counter")->offset);

    std::vector<uint8_t> first, second;
    std::string error;
    ASSERT_TRUE(korva::buildProgramImage({lib, main}, first, error)) << error;
    ASSERT_TRUE(korva::buildProgramImage({lib, main}, second, error)) << error;
    EXPECT_EQ(first, second);
}

TEST_F(ElfImageTest, WeakAndTentativeDefinitionsResolve) {
    // A strong definition wins over a weak one whatever the order; tentative definitions
    // (-fcommon) are merged into one zeroed block of the largest size at the end of the code.
    const ObjectFile weak = compile("weak.c", "__attribute__((weak)) int level = 1;\n"
                                              "__attribute__((weak)) int bonus = 7;\n"
                                              "int tent[10];\n", "-fcommon");
    const ObjectFile main = compile("main.c", "int level = 2;\nextern int bonus;\nint tent[40];\n"
                                              "int __MAIN(void) { tent[39] = level; return bonus; }", "-fcommon");
    for (const auto &objects : {std::vector{weak, main}, std::vector{main, weak}}) {
        const Image img = build(objects);
        const std::vector<uint8_t> code = linkImage(img, 0x8000);
        ASSERT_NE(img.symbol("level"), nullptr);
        ASSERT_NE(img.symbol("bonus"), nullptr);
        // level comes from the strong definition whatever the order; bonus has only a weak one and
        // keeps its 7.
        EXPECT_EQ(word(code, img.symbol("level")->offset), 2u);
        EXPECT_EQ(word(code, img.symbol("bonus")->offset), 7u);
        const Record *tent = img.symbol("tent");
        ASSERT_NE(tent, nullptr);
        EXPECT_EQ(tent->offset % 4, 0u);
        // The merged tent takes the larger size, 40 ints or 160 bytes, and ends exactly at the
        // code's end.
        EXPECT_EQ(tent->offset + 160, img.code.size());
        EXPECT_TRUE(std::all_of(img.code.begin() + tent->offset, img.code.end(), [](uint8_t b) { return b == 0; }));
        // The weak level is dropped rather than kept as a second symbol.
        EXPECT_EQ(std::count_if(img.symbols.begin(), img.symbols.end(), [](const Record &r) { return r.name == "level"; }),
                  1);
    }
}

TEST_F(ElfImageTest, RejectsWhatCannotBeLinked) {
    struct Source {
        const char *file, *text, *flags;
    };
    struct Case {
        std::vector<Source> sources;
        const char *error;
    } cases[] = {
        {{{"a.c", "int shared = 1; void __MAIN(void) {}", ""}, {"b.c", "int shared = 2;", ""}},
         "b.o: duplicate definition of global 'shared' (already defined in a.o)"},
        {{{"a.c", "int x; int f(void) { return x; }", ""}}, "no __MAIN function"},
        {{{"a.c", "int __MAIN = 3;", ""}}, "a.o: __MAIN is in section .data, which is not executable"},
        {{{"a.c", "int g; int __MAIN(void) { return g; }", "-fpic"}},
         "a.o: relocation type 10 (R_386_GOTPC) in .text is not supported"},
        {{{"a.c", "__thread int t; int __MAIN(void) { return t; }", ""}},
         "a.o: section .tbss holds thread-local data, which is not supported"},
        {{{"a.s", ".text\n.globl __MAIN\n__MAIN: movl $magic, %eax\nret\n.globl magic\n.set magic, 0x1234\n", ""}},
         "a.o: relocation in .text refers to absolute symbol 'magic', which is not supported"},
        {{{"a.s", ".text\n.globl __MAIN\n__MAIN: ret\n.word ext\n", ""}},
         "a.o: relocation type 20 (R_386_16) in .text is not supported"},
        {{{"a.c", "int __MAIN(void) { return 0; }", "-m64"}}, "a.o: not a 32-bit ELF object (compile with -m32)"},
    };
    // Each case compiles its sources in order and compares the whole error text; objects are named
    // after their files, as in "b.o".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<ObjectFile> objects;
        for (const Source &s : c.sources) objects.push_back(compile(s.file, s.text, s.flags));
        EXPECT_EQ(buildError(objects), c.error);
    }
}

// Locates section header `index` of a (valid) object.
size_t sectionHeader(const std::vector<uint8_t> &b, uint32_t index) {
    uint32_t shoff;
    std::memcpy(&shoff, b.data() + 32, 4);
    return shoff + index * 40;
}

// Field offsets within a section header: 4 is sh_type and 16 is sh_offset.
uint32_t headerWord(const std::vector<uint8_t> &b, uint32_t index, size_t field) {
    return word(b, static_cast<uint32_t>(sectionHeader(b, index) + field));
}

// Index of the first section of type `type`.
uint32_t sectionOfType(const std::vector<uint8_t> &b, uint32_t type) {
    uint16_t shnum;
    std::memcpy(&shnum, b.data() + 48, 2);
    for (uint32_t i = 1; i < shnum; ++i)
        if (headerWord(b, i, 4) == type) return i;
    ADD_FAILURE() << "no section of type " << type;
    return 0;
}

// Both write in host byte order without bounds checks.
void put32(std::vector<uint8_t> &b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
void put16(std::vector<uint8_t> &b, size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); }

TEST_F(ElfImageTest, RejectsDamagedObjectsWithoutCrashing) {
    const ObjectFile good = compile("g.c", "void _fcls(int);\nint n = 4;\nvoid __MAIN(void) { _fcls(n); }");
    ASSERT_FALSE(good.bytes.empty());
    // Type 2 is SHT_SYMTAB and type 9 is SHT_REL.
    const uint32_t symtab = sectionOfType(good.bytes, 2);
    const uint32_t rel = sectionOfType(good.bytes, 9);
    // ELF32 symbols are 16 bytes and entry 0 is null, so this is the first real symbol; a
    // relocation's r_offset is at 0 and its r_info at 4.
    const size_t firstSym = headerWord(good.bytes, symtab, 16) + 16;
    const size_t firstRel = headerWord(good.bytes, rel, 16);

    using Mutate = void (*)(std::vector<uint8_t> &, size_t, size_t);
    // r_info holds the symbol index above its low 8 type bits, so (5000 << 8) | 2 names symbol
    // 5000; in the header, byte 5 is EI_DATA, 16 e_type, 18 e_machine and 50 e_shstrndx.
    struct Case {
        const char *label;
        Mutate mutate;
        const char *error;
    } cases[] = {
        {"empty", [](auto &b, size_t, size_t) { b.clear(); }, "g.o: not an ELF file"},
        {"text", [](auto &b, size_t, size_t) { b.assign({'h', 'e', 'l', 'l', 'o'}); }, "g.o: not an ELF file"},
        {"short header", [](auto &b, size_t, size_t) { b.resize(20); }, "g.o: truncated ELF header"},
        {"big endian", [](auto &b, size_t, size_t) { b[5] = 2; }, "g.o: not a little-endian ELF object"},
        {"machine", [](auto &b, size_t, size_t) { put16(b, 18, 62); },
         "g.o: not an i386 object (machine 62); compile with -m32"},
        {"executable", [](auto &b, size_t, size_t) { put16(b, 16, 2); },
         "g.o: not a relocatable object (ELF type 2); compile with -c"},
        {"headers past end", [](auto &b, size_t, size_t) { put32(b, 32, static_cast<uint32_t>(b.size()) - 8); },
         "g.o: truncated (section headers lie outside the file)"},
        {"section past end", [](auto &b, size_t, size_t) { put32(b, sectionHeader(b, 1) + 16, 0xFFFFFFF0u); },
         "g.o: truncated (section 1 lies outside the file)"},
        {"no section names", [](auto &b, size_t, size_t) { put16(b, 50, 0); },
         "g.o: section string table index 0 is invalid"},
        {"section name offset", [](auto &b, size_t, size_t) { put32(b, sectionHeader(b, 1), 0x7FFFFFFF); },
         "g.o: section name offset 0x7fffffff lies outside its string table"},
        {"symbol section", [](auto &b, size_t sym, size_t) { put16(b, sym + 14, 999); },
         "does not exist"},
        {"relocation offset", [](auto &b, size_t, size_t r) { put32(b, r, 0xFFFF); },
         "g.o: relocation at offset 0xffff lies outside section"},
        {"relocation symbol", [](auto &b, size_t, size_t r) { put32(b, r + 4, (5000u << 8) | 2); },
         "refers to symbol 5000, which does not exist"},
    };
    // Each case damages a fresh copy of the good object, and only part of the expected message has
    // to appear in the error.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ObjectFile bad = good;
        c.mutate(bad.bytes, firstSym, firstRel);
        // The second buildError call only supplies the message shown on failure.
        EXPECT_NE(buildError({bad}).find(c.error), std::string::npos) << buildError({bad});
    }

    // Every truncation fails; every single damaged byte either fails or yields a well-formed image.
    for (size_t len = 0; len < good.bytes.size(); ++len) {
        ObjectFile cut{"g.o", std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + len)};
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_FALSE(korva::buildProgramImage({cut}, image, error)) << "length " << len;
        ASSERT_EQ(error.rfind("g.o: ", 0), 0u) << error;
    }
    for (size_t i = 0; i < good.bytes.size(); ++i) {
        // Each byte is set to 0, to 0xFF and to itself with its top bit flipped; the converter
        // must then either fail with a message or produce an image that parses, and must not
        // crash.
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(good.bytes[i] ^ 0x80)}) {
            ObjectFile bad = good;
            bad.bytes[i] = value;
            std::vector<uint8_t> image;
            std::string error;
            if (korva::buildProgramImage({bad}, image, error)) {
                EXPECT_NO_THROW(parseImage(image)) << "byte " << i;
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}

} // namespace
