// Fuzzing of the ProgramImage reader and linker with libFuzzer. The first byte of an input says
// how the rest is used:
//
// - 0: the rest is an image, linked as it is. Nothing may be read outside it nor written outside
//   the code block; a refused image says why.
// - anything else: the rest is a list of edits to a real image (a test program's, named by
//   KORVA_LINK_FUZZ_IMAGE; a small one made here when that is unset): relocations and symbols
//   added at any offset and naming the image's symbols, runtime symbols or unknown names, and
//   existing relocations moved. The edited image is linked and the outcome checked against a model
//   of the linker: refused when a symbol or field lies outside the code, else the first
//   relocation naming an unknown symbol reported, else every patched field as computed here and
//   every other byte of the code unchanged.
//
// The linker's code blocks come from this file's allocExecutable, which takes them from the
// heap (so that the address sanitizer watches their bounds) and frees them after each input.
// Seeds: the real image linked as it is, and edited.
//
// Built for i386 like the linker itself, and so run by the user-mode emulator where the kernel
// cannot run i386 programs. There the leak check at exit, which stops the process's threads with
// ptrace, never ends, so it is off; and the sanitizer's allocator finds no room for more memory
// once its quarantine of freed blocks has grown to its usual size, so the quarantine is small
// (and allocation stacks short, which the emulator walks slowly).
#include "runtime/core/linker.h"
#include "tests/fuzz/scratch.h"

#include <korva/program.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0:quarantine_size_mb=16:malloc_context_size=4";
}

namespace {

std::vector<void *> blocks; // the code blocks of the current input

} // namespace

namespace pf {

void *allocExecutable(size_t size) {
    void *block = std::malloc(size ? size : 1);
    blocks.push_back(block);
    return block;
}

} // namespace pf

namespace {

struct Record {
    std::string name;
    uint32_t offset;
};

struct Image {
    std::vector<uint8_t> code;
    std::vector<Record> symbols, relative, absolute;
};

void putWord(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> bytesOf(const Image &image) {
    std::vector<uint8_t> out;
    putWord(out, static_cast<uint32_t>(image.code.size()));
    out.insert(out.end(), image.code.begin(), image.code.end());
    for (const std::vector<Record> *table : {&image.symbols, &image.relative, &image.absolute}) {
        putWord(out, static_cast<uint32_t>(table->size()));
        for (const Record &r : *table) {
            out.insert(out.end(), r.name.begin(), r.name.end());
            out.push_back(0);
            putWord(out, r.offset);
        }
    }
    return out;
}

// Reads a well-formed image (the real one); false for anything else.
bool parse(const std::vector<uint8_t> &bytes, Image &image) {
    size_t p = 0;
    auto word = [&](uint32_t &v) {
        if (bytes.size() - p < 4)
            return false;
        v = kvImageWord(bytes.data() + p);
        p += 4;
        return true;
    };
    uint32_t size;
    if (!word(size) || bytes.size() - p < size)
        return false;
    image.code.assign(bytes.begin() + static_cast<long>(p), bytes.begin() + static_cast<long>(p + size));
    p += size;
    for (std::vector<Record> *table : {&image.symbols, &image.relative, &image.absolute}) {
        uint32_t count;
        if (!word(count) || count > bytes.size())
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const void *end = std::memchr(bytes.data() + p, 0, bytes.size() - p);
            if (!end)
                return false;
            Record r{reinterpret_cast<const char *>(bytes.data() + p), 0};
            p = static_cast<size_t>(static_cast<const uint8_t *>(end) - bytes.data()) + 1;
            if (!word(r.offset))
                return false;
            table->push_back(r);
        }
    }
    return p == bytes.size();
}

// A small image when no real one is named: a call to a runtime routine, a jump to a label of its
// own and a pointer to its data.
Image madeImage() {
    Image image;
    image.code = {0xE8, 0xFC, 0xFF, 0xFF, 0xFF, 0xE9, 0xFC, 0xFF, 0xFF, 0xFF, 0xC3, 0, 0, 0, 0, 'd', 'a', 't', 'a'};
    image.symbols = {{"__MAIN", 0}, {"_1", 10}, {"__DATA", 15}};
    image.relative = {{"__kvDebugStmt", 1}, {"_1", 6}};
    image.absolute = {{"__DATA", 11}};
    return image;
}

Image realImage;
std::map<std::string, uint32_t> runtimeTable; // the names the real image needs, at made-up addresses
std::vector<std::string> names;               // names an edit may use

bool readFile(const char *path, std::vector<uint8_t> &out) {
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

void freeBlocks() {
    for (void *b : blocks)
        std::free(b);
    blocks.clear();
}

uint32_t wordAt(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Links the edited image and checks the outcome against the model.
void checkEdited(const Image &image) {
    const uint32_t size = static_cast<uint32_t>(image.code.size());
    bool outside = false;
    std::map<std::string, uint32_t> symbols;
    for (const Record &s : image.symbols) {
        outside = outside || s.offset >= size;
        symbols[s.name] = s.offset;
    }
    for (const std::vector<Record> *table : {&image.relative, &image.absolute})
        for (const Record &r : *table)
            outside = outside || size < 4 || r.offset > size - 4;
    std::string unresolved;
    bool anyUnresolved = false;
    for (const std::vector<Record> *table : {&image.relative, &image.absolute})
        for (const Record &r : *table)
            if (!anyUnresolved && !symbols.count(r.name) && !runtimeTable.count(r.name)) {
                anyUnresolved = true;
                unresolved = r.name;
            }

    std::vector<uint8_t> bytes = bytesOf(image);
    linker::Result result = linker::link(bytes.data(), bytes.size(), runtimeTable);
    if (outside) {
        if (result.status != linker::Result::BadImage || result.detail.empty())
            std::abort();
        return;
    }
    if (anyUnresolved) {
        if (result.status != linker::Result::Unresolved || result.detail != unresolved)
            std::abort();
        return;
    }
    if (result.status != linker::Result::Linked || !result.entry)
        std::abort();
    const auto *block = static_cast<const uint8_t *>(result.entry);
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
    auto addressOf = [&](const std::string &name) {
        auto s = symbols.find(name);
        return s != symbols.end() ? base + s->second : runtimeTable.at(name);
    };
    std::vector<uint8_t> expected = image.code;
    auto add = [&](uint32_t offset, uint32_t delta) {
        uint8_t *p = expected.data() + offset;
        uint32_t v = wordAt(p) + delta;
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    for (const Record &r : image.relative)
        add(r.offset, addressOf(r.name) - (base + r.offset));
    for (const Record &r : image.absolute)
        add(r.offset, addressOf(r.name));
    if (size && std::memcmp(block, expected.data(), size) != 0)
        std::abort();
}

// Writes the seeds and hands them to libFuzzer (-seed_inputs).
void addSeeds(int *argc, char ***argv) {
    if (!fuzz::makeScratch("link-fuzz"))
        return;
    std::vector<uint8_t> linked{0};
    std::vector<uint8_t> image = bytesOf(realImage);
    linked.insert(linked.end(), image.begin(), image.end());
    // A relocation of each kind to a runtime name inside the code, a symbol, a moved relocation.
    std::vector<uint8_t> edited{1, 0x80, 7, 1, 0, 0, 0, 0x81, 3, 9, 0, 0, 0, 0x83, 0, 4, 0, 0, 0, 0x82, 2, 0, 0, 0, 0};
    const std::string paths[] = {fuzz::scratch() + "/linked", fuzz::scratch() + "/edited"};
    fuzz::writeFile(paths[0], linked.data(), linked.size());
    fuzz::writeFile(paths[1], edited.data(), edited.size());
    fuzz::addSeedInputs(argc, argv, {paths[0], paths[1]});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    std::vector<uint8_t> bytes;
    const char *path = std::getenv("KORVA_LINK_FUZZ_IMAGE");
    if (!path || !readFile(path, bytes) || !parse(bytes, realImage)) {
        if (path)
            std::fprintf(stderr, "linker fuzzer: %s is not a readable image; using a small one\n", path);
        realImage = madeImage();
    }
    // Every name the image refers to and does not define is a runtime symbol here.
    std::map<std::string, uint32_t> own;
    for (const Record &s : realImage.symbols)
        own[s.name] = s.offset;
    uint32_t next = 0x10000000;
    for (const std::vector<Record> *table : {&realImage.relative, &realImage.absolute})
        for (const Record &r : *table)
            if (!own.count(r.name) && !runtimeTable.count(r.name))
                runtimeTable[r.name] = next += 0x40;
    runtimeTable["_fprint"] = 0x0FFFFFFC;
    for (const auto &[name, offset] : own)
        names.push_back(name);
    for (const auto &[name, address] : runtimeTable)
        names.push_back(name);
    names.push_back("_f_nowhere");
    names.push_back("_kvStrLoad"); // a runtime routine named without its link prefix
    names.push_back("");
    addSeeds(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    if (data[0] == 0) {
        linker::Result r = linker::link(data + 1, size - 1, runtimeTable);
        if ((r.status == linker::Result::Linked) != (r.entry != nullptr) ||
            (r.status == linker::Result::BadImage && r.detail.empty()))
            std::abort();
        freeBlocks();
        return 0;
    }
    // Edits of six bytes: what, which name or record, and a 32-bit offset; with bit 7 of `what`
    // set the offset is taken inside the code, so that most edits link.
    Image image = realImage;
    const uint32_t codeSize = static_cast<uint32_t>(image.code.size());
    for (size_t p = 1; p + 6 <= size; p += 6) {
        uint8_t what = data[p], which = data[p + 1];
        uint32_t offset = wordAt(data + p + 2);
        if ((what & 0x80) && codeSize >= 4)
            offset %= codeSize - 3;
        const std::string &name = names[which % names.size()];
        switch (what & 3) {
        case 0:
            image.relative.push_back({name, offset});
            break;
        case 1:
            image.absolute.push_back({name, offset});
            break;
        case 2: {
            std::vector<Record> &table = (which & 1) ? image.absolute : image.relative;
            if (!table.empty())
                table[(which >> 1) % table.size()].offset = offset;
            break;
        }
        default:
            if ((what & 0x80) && codeSize)
                offset %= codeSize;
            image.symbols.push_back({name, offset});
            break;
        }
    }
    checkEdited(image);
    freeBlocks();
    return 0;
}
