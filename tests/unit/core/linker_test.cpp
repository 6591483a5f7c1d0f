// Linking ProgramImages: link names, resolution order, patching, and bad images.
#include "runtime/core/linker.h"

#include <korva/program.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a ProgramImage byte by byte: the code size and the code, then the three tables.
struct ImageBuilder {
    // The code bytes written after the code size; every offset in the three tables indexes into
    // them.
    std::vector<uint8_t> code;
    // Each entry is a name and an offset into code. bytes() writes the tables in this order:
    // symbols, then relative, then absolute relocations.
    std::vector<std::pair<std::string, uint32_t>> symbols, relative, absolute;

    // Grows out by one word and writes v into that last word through kvImagePutWord, so the byte
    // order is whatever the image format's helper uses.
    static void put32(std::vector<uint8_t> &out, uint32_t v) {
        out.resize(out.size() + KV_IMAGE_WORD);
        kvImagePutWord(out.data() + out.size() - KV_IMAGE_WORD, v);
    }
    // A table is its entry count, then each name with a terminating NUL and its offset. For
    // example {{"s", 0}} gives the count 1, 's', 0, then the word 0.
    static void putTable(std::vector<uint8_t> &out, const std::vector<std::pair<std::string, uint32_t>> &t) {
        put32(out, static_cast<uint32_t>(t.size()));
        for (auto &[name, offset] : t) {
            out.insert(out.end(), name.begin(), name.end());
            out.push_back(0);
            put32(out, offset);
        }
    }
    // Callers that poke at counts rely on this layout. With 16 code bytes, the symbol count starts
    // at KV_IMAGE_CODE_AT + 16.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        put32(out, static_cast<uint32_t>(code.size()));
        out.insert(out.end(), code.begin(), code.end());
        putTable(out, symbols);
        putTable(out, relative);
        putTable(out, absolute);
        return out;
    }
};

// Reads the patched word at offset in the linked code, which starts at r.entry.
uint32_t fieldAt(const linker::Result &r, uint32_t offset) {
    return kvImageWord(static_cast<uint8_t *>(r.entry) + offset);
}

// Truncates the code address to 32 bits, the width of the fields the linker patches.
uint32_t base(const linker::Result &r) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.entry));
}

// The default empty map leaves only the image's own symbols to resolve names against.
linker::Result link(const ImageBuilder &b, const std::map<std::string, uint32_t> &runtime = {}) {
    std::vector<uint8_t> bytes = b.bytes();
    return linker::link(bytes.data(), bytes.size(), runtime);
}

// From the cases, the leading sigil and everything from the next sigil on are dropped, the rest is
// lowercased, and "_f" goes in front. A name that already starts with '_' keeps its case and only
// gains one underscore.
TEST(LinkName, FromSignatures) {
    const std::pair<const char *, const char *> cases[] = {
        {"%LoadImage$bmpfile", "_floadimage"},
        {"Print$text=\"\"", "_fprint"},
        {"$Left$string%count", "_fleft"},
        {"End", "_fend"},
        {"Flip%vwait=1", "_fflip"},
        {"#Rnd#from#to=0", "_frnd"},
        {"%Load_Thing2$x", "_fload_thing2"},
        {"_kvStrLoad", "__kvStrLoad"},
    };
    for (auto [sig, name] : cases)
        EXPECT_EQ(linker::linkName(sig), name) << sig;
}

TEST(Linker, EmptyTablesLinkAndKeepTheCode) {
    ImageBuilder b;
    b.code = {0xC3};
    linker::Result r = link(b);
    ASSERT_EQ(r.status, linker::Result::Linked);
    EXPECT_EQ(static_cast<uint8_t *>(r.entry)[0], 0xC3);
}

TEST(Linker, PatchesRelativeAndAbsoluteFields) {
    const std::map<std::string, uint32_t> runtime{{"_fcls", 0x10000000}, {"__kvStrConst", 0x20000000}};
    ImageBuilder b;
    b.code.assign(20, 0);
    // A relative field at 1 ends at 5. The target plus the addend -4, minus the field's address
    // base + 1, gives target - (base + 5).
    kvImagePutWord(&b.code[1], static_cast<uint32_t>(KV_IMAGE_CALL_ADDEND)); // -4 at offset 1
    b.code[12] = 3;                                                          // addend 3 at offset 12
    // _v_data is an image symbol at code offset 8, so absolute relocations to it add base + 8.
    b.symbols = {{KV_IMAGE_ENTRY, 0}, {"_v_data", 8}};
    b.relative = {{"_fcls", 1}};
    b.absolute = {{"_v_data", 12}, {"__kvStrConst", 12}, {"_v_data", 16}};
    linker::Result r = link(b, runtime);
    ASSERT_EQ(r.status, linker::Result::Linked) << r.detail;
    // The displacement runs from the end of the field to the command.
    EXPECT_EQ(fieldAt(r, 1), 0x10000000u - (base(r) + 5));
    // Two absolute relocations of one field add both addresses to the addend.
    EXPECT_EQ(fieldAt(r, 12), 3u + base(r) + 8 + 0x20000000u);
    EXPECT_EQ(fieldAt(r, 16), base(r) + 8);
}

// The image defines _fcls itself, so the runtime's 0x10000000 is never used.
TEST(Linker, ImageSymbolsWinOverRuntimeSymbols) {
    ImageBuilder b;
    b.code.assign(12, 0);
    b.symbols = {{"_fcls", 8}};
    b.absolute = {{"_fcls", 0}};
    linker::Result r = link(b, {{"_fcls", 0x10000000}});
    ASSERT_EQ(r.status, linker::Result::Linked);
    EXPECT_EQ(fieldAt(r, 0), base(r) + 8);
}

// The runtime offers "__kvObjNew" but the image asks for "_kvObjNew". No name is adjusted during
// resolution, and the detail is the name exactly as the table spells it.
TEST(Linker, UnknownNamesAreReportedAsWritten) {
    ImageBuilder b;
    b.code.assign(8, 0);
    b.relative = {{"_kvObjNew", 0}};
    linker::Result r = link(b, {{"__kvObjNew", 0x10000000}});
    EXPECT_EQ(r.status, linker::Result::Unresolved);
    EXPECT_EQ(r.detail, "_kvObjNew");
}

// Offset 7 is the last byte of 8 code bytes. Offset 8, one past the end, is rejected, and the
// detail names the symbol.
TEST(Linker, SymbolOffsetsMustLieInsideTheCode) {
    ImageBuilder b;
    b.code.assign(8, 0);
    b.symbols = {{"first", 0}, {"last", 7}};
    EXPECT_EQ(link(b).status, linker::Result::Linked);
    b.symbols = {{"end", 8}};
    linker::Result r = link(b);
    EXPECT_EQ(r.status, linker::Result::BadImage);
    EXPECT_NE(r.detail.find("end"), std::string::npos) << r.detail;
}

TEST(Linker, RelocationFieldsMustLieWhollyInsideTheCode) {
    // 5 and 6 overrun the 8 code bytes by one and two bytes, and 8 starts at the end. 0xFFFFFFFE
    // plus a word's length no longer fits in 32 bits.
    for (uint32_t offset : {5u, 6u, 8u, 0xFFFFFFFEu}) {
        ImageBuilder b;
        b.code.assign(8, 0);
        b.symbols = {{"s", 0}};
        b.absolute = {{"s", offset}};
        EXPECT_EQ(link(b).status, linker::Result::BadImage) << offset;
        b.absolute.clear();
        b.relative = {{"s", offset}};
        EXPECT_EQ(link(b).status, linker::Result::BadImage) << offset;
    }
}

// Each table count is 0x80000000, which reads as negative and is taken as an empty table, so the
// one-byte image still links.
TEST(Linker, NegativeCountsAreEmptyTables) {
    std::vector<uint8_t> bytes;
    ImageBuilder::put32(bytes, 1);
    bytes.push_back(0xC3);
    for (int i = 0; i < 3; ++i)
        ImageBuilder::put32(bytes, 0x80000000u);
    EXPECT_EQ(linker::link(bytes.data(), bytes.size(), {}).status, linker::Result::Linked);
}

TEST(Linker, TruncatedAndOversizedImagesAreRejected) {
    ImageBuilder b;
    b.code.assign(16, 0x90);
    b.symbols = {{KV_IMAGE_ENTRY, 0}, {"_v_x", 4}};
    b.relative = {{"_v_x", 8}};
    b.absolute = {{"_v_x", 12}};
    std::vector<uint8_t> full = b.bytes();
    ASSERT_EQ(linker::link(full.data(), full.size(), {}).status, linker::Result::Linked);
    // Every shorter prefix is cut inside some table; each is read into a buffer of exactly its
    // size, so a read past the end would show under a memory checker.
    for (size_t n = 0; n < full.size(); ++n) {
        // The cast gives the iterator arithmetic a signed distance.
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
        EXPECT_EQ(linker::link(cut.data(), cut.size(), {}).status, linker::Result::BadImage) << n;
    }
    // Counts far larger than the data: the code size, the symbol count, the absolute count.
    for (size_t countAt : {size_t(KV_IMAGE_CODE_SIZE_AT), size_t(KV_IMAGE_CODE_AT + 16), full.size() - 4 - 4 - 5}) {
        std::vector<uint8_t> big = full;
        // The count is made huge but not negative, since a negative count would be read as an
        // empty table rather than as a bad image.
        big[countAt] = big[countAt + 1] = big[countAt + 2] = 0xFF;
        big[countAt + 3] = 0x7F;
        EXPECT_EQ(linker::link(big.data(), big.size(), {}).status, linker::Result::BadImage) << countAt;
    }
}

} // namespace
