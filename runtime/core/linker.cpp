/*
 * Links a compiled program image against its own symbols and the runtime's. A Reader walks the
 * image once, front to back: the code size, the code bytes, the symbol table, then the relative
 * and absolute relocation tables, each read bounded by the image's end. Only when all of it reads
 * and checks does link copy the code into an executable block and patch the relocations. The
 * runtime's side comes from runtimeLinkTable, which renames each enumerated symbol with linkName
 * to match the names the relocations use.
 */
#include "runtime/core/linker.h"

#include "platform/system/memory.h"

#include <korva/program.h>
#include <korva/runtime.h>

#include <cstring>
#include <vector>

namespace linker {

// A name that starts with an underscore only gains a second one and keeps its case. Otherwise one
// leading non-alphanumeric sigil is dropped, the name stops at the first character that is neither
// alphanumeric nor underscore, and the result is lowercased: "%LoadImage$bmpfile" drops '%', stops
// at '$', gives "_fLoadImage" and then "_floadimage".
std::string linkName(const std::string &symbol) {
    if (!symbol.empty() && symbol[0] == '_')
        return "_" + symbol;
    auto isAlnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    size_t start = !symbol.empty() && !isAlnum(symbol[0]) ? 1 : 0;
    size_t end = start;
    while (end < symbol.size() && (isAlnum(symbol[end]) || symbol[end] == '_'))
        ++end;
    std::string name = "_f" + symbol.substr(start, end - start);
    for (char &c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

std::vector<std::pair<std::string, uint32_t>> runtimeSymbols(Runtime &runtime) {
    std::vector<std::pair<std::string, uint32_t>> symbols;
    while (const char *sym = runtime.nextSym())
        symbols.emplace_back(sym, static_cast<uint32_t>(runtime.symValue(sym)));
    return symbols;
}

// Symbols whose link names coincide, such as spellings that differ only in case or parameter
// suffix, share one entry, and the one enumerated last keeps its address.
std::map<std::string, uint32_t> linkTable(const std::vector<std::pair<std::string, uint32_t>> &symbols) {
    std::map<std::string, uint32_t> table;
    for (const auto &[symbol, address] : symbols)
        table[linkName(symbol)] = address;
    return table;
}

std::map<std::string, uint32_t> runtimeLinkTable(Runtime &runtime) {
    return linkTable(runtimeSymbols(runtime));
}

namespace {

// Reads the image front to back; every read is checked against the end.
struct Reader {
    const uint8_t *p, *end;
    std::string error;

    // When fewer than KV_IMAGE_WORD bytes remain, p stays where it was.
    bool u32(uint32_t &v, const char *what) {
        if (end - p < KV_IMAGE_WORD)
            return fail(std::string("image ends inside ") + what);
        v = kvImageWord(p);
        p += KV_IMAGE_WORD;
        return true;
    }
    // Finding the terminator before end is what keeps assign from reading past the image.
    bool name(std::string &s, const char *what) {
        const void *z = memchr(p, 0, static_cast<size_t>(end - p));
        if (!z)
            return fail(std::string("image ends inside a name in ") + what);
        s.assign(reinterpret_cast<const char *>(p));
        p = static_cast<const uint8_t *>(z) + 1;
        return true;
    }
    // Only the first failure's text is kept, so callers that fail after a deeper read do not
    // overwrite its reason.
    bool fail(std::string why) {
        if (error.empty())
            error = std::move(why);
        return false;
    }
};

struct Reloc {
    std::string name;
    uint32_t offset;
};

bool readRelocs(Reader &r, const char *what, uint32_t codeSize, std::vector<Reloc> &out) {
    uint32_t count;
    if (!r.u32(count, what))
        return false;
    for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
        Reloc rel;
        if (!r.name(rel.name, what) || !r.u32(rel.offset, what))
            return false;
        // The first test keeps codeSize - KV_IMAGE_FIELD from wrapping round; a whole field
        // starting at offset must then fit in the code.
        if (codeSize < KV_IMAGE_FIELD || rel.offset > codeSize - KV_IMAGE_FIELD)
            return r.fail(std::string("a field of the ") + what + " (" + rel.name + " at offset " +
                          std::to_string(rel.offset) + ") lies outside the code of " + std::to_string(codeSize) +
                          " bytes");
        out.push_back(std::move(rel));
    }
    return true;
}

} // namespace

Result link(const uint8_t *image, size_t size, const std::map<std::string, uint32_t> &runtimeSymbols) {
    Result result;
    Reader r{image, image + size, {}};
    auto bad = [&] {
        result.status = Result::BadImage;
        result.detail = r.error;
        return result;
    };

    uint32_t codeSize;
    if (!r.u32(codeSize, "the code size"))
        return bad();
    // Compared with what remains after the size word, so the code bytes lie inside the image
    // before p moves past them.
    if (codeSize > static_cast<size_t>(r.end - r.p)) {
        r.fail("the code size " + std::to_string(codeSize) + " is larger than the image");
        return bad();
    }
    const uint8_t *code = r.p;
    r.p += codeSize;

    // Read and check everything before anything is patched, so that a bad image changes nothing.
    std::map<std::string, uint32_t> symbolOffsets;
    uint32_t symbolCount;
    if (!r.u32(symbolCount, "the symbol table"))
        return bad();
    bool symbolOutside = false;
    std::string outsideName;
    for (int32_t i = 0; i < static_cast<int32_t>(symbolCount); ++i) {
        std::string name;
        uint32_t offset;
        if (!r.name(name, "the symbol table") || !r.u32(offset, "the symbol table"))
            return bad();
        // Only the first symbol outside the code is reported, but the table is still read to its
        // end. A repeated name takes its later offset.
        if (offset >= codeSize && !symbolOutside) {
            symbolOutside = true;
            r.fail("symbol " + name + " at offset " + std::to_string(offset) + " lies outside the code of " +
                   std::to_string(codeSize) + " bytes");
        }
        symbolOffsets[name] = offset;
    }
    if (symbolOutside)
        return bad();
    std::vector<Reloc> relative, absolute;
    if (!readRelocs(r, "relative table", codeSize, relative) || !readRelocs(r, "absolute table", codeSize, absolute))
        return bad();

    auto *block = static_cast<uint8_t *>(pf::allocExecutable(codeSize));
    if (!block) {
        r.fail("no memory for " + std::to_string(codeSize) + " bytes of code");
        return bad();
    }
    memcpy(block, code, codeSize);
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));

    // The program's own symbols are looked up first, so one of them hides a runtime symbol with
    // the same link name. A miss records the name and stops the patching.
    auto resolve = [&](const std::string &name, uint32_t &address) {
        auto s = symbolOffsets.find(name);
        if (s != symbolOffsets.end()) {
            address = base + s->second;
            return true;
        }
        auto rs = runtimeSymbols.find(name);
        if (rs != runtimeSymbols.end()) {
            address = rs->second;
            return true;
        }
        result.status = Result::Unresolved;
        result.detail = name;
        return false;
    };
    // Whatever the compiled code put in the field is kept, and the delta is added to it.
    auto patch = [&](uint32_t offset, uint32_t delta) {
        kvImagePutWord(block + offset, kvImageWord(block + offset) + delta);
    };
    for (const Reloc &rel : relative) {
        uint32_t address;
        if (!resolve(rel.name, address))
            return result;
        // A relative field gets the distance from the field itself: with base 0x1000, offset 0x20
        // and target 0x1200, the delta is 0x1200 - 0x1020 = 0x1E0.
        patch(rel.offset, address - (base + rel.offset));
    }
    for (const Reloc &rel : absolute) {
        uint32_t address;
        if (!resolve(rel.name, address))
            return result;
        patch(rel.offset, address);
    }
    result.status = Result::Linked;
    result.entry = block;
    return result;
}

} // namespace linker
