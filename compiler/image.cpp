/*
 * Builds one flat binary image from three sections and resolves the references into it. Labels are
 * created first and bound later to a section offset. Fields mark where a 32-bit relative or
 * absolute reference to a label or outside symbol sits. finish() places code at 0, constants after
 * it on a 4-byte boundary and data on the next 4096-byte boundary, then patches every field. It
 * writes the block size, the block, every named label with its address, and then the relative and
 * absolute records that are left for linking; every label that a field or symbol names must be
 * bound by then, which is asserted.
 */
#include "compiler/image.h"

#include <cassert>

namespace kc {

namespace {

// Image words are 32-bit little-endian.
void putLE(uint8_t *p, uint32_t v) {
    // Low byte first: 0x11223344 is stored as the bytes 44 33 22 11.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getLE(const uint8_t *p) {
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A relative field to a symbol outside the image holds -4 before linking: the displacement then
// runs from the end of the field, as a call or jump expects.
constexpr int32_t CALL_ADDEND = -4;

} // namespace

void Bytes::u32(uint32_t v) {
    // The buffer grows first so that put32's bounds assertion holds for the new last four bytes.
    zeros(4);
    put32(size() - 4, v);
}

void Bytes::put32(uint32_t at, uint32_t v) {
    assert(at + 4 <= bytes.size());
    putLE(bytes.data() + at, v);
}

uint32_t Bytes::get32(uint32_t at) const {
    assert(at + 4 <= bytes.size());
    return getLE(bytes.data() + at);
}

int ImageWriter::label(std::string symbol) {
    labels.push_back(Label{std::move(symbol)});
    return static_cast<int>(labels.size() - 1);
}

void ImageWriter::bind(int label, Section s, uint32_t offset) {
    Label &l = labels[static_cast<size_t>(label)];
    // A label is bound only once.
    assert(!l.bound);
    l.section = s;
    l.offset = offset;
    l.bound = true;
}

void ImageWriter::relative(Section s, uint32_t at, int label) {
    fields.push_back(Field{s, at, label, {}, 0, true});
}

void ImageWriter::relative(Section s, uint32_t at, const std::string &symbol) {
    fields.push_back(Field{s, at, -1, symbol, 0, true});
}

void ImageWriter::absolute(Section s, uint32_t at, int label, int32_t addend) {
    fields.push_back(Field{s, at, label, {}, addend, false});
}

uint32_t ImageWriter::sectionStart(Section s) const {
    // Rounds up to a multiple of 4: 13 bytes of code put the constants at 16.
    uint32_t constStart = (section(Section::Code).size() + 3) & ~3u;
    if (s == Section::Code)
        return 0;
    if (s == Section::Const)
        return constStart;
    uint32_t constEnd = constStart + section(Section::Const).size();
    // Rounds up to a 4096-byte boundary: constants ending at 4100 put the data at 8192.
    return (constEnd + 4095) & ~4095u;
}

namespace {

void putName(std::vector<uint8_t> &out, const std::string &name) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

void putWord(std::vector<uint8_t> &out, uint32_t v) {
    out.resize(out.size() + 4);
    putLE(out.data() + out.size() - 4, v);
}

} // namespace

std::vector<uint8_t> ImageWriter::finish() {
    uint32_t start[3] = {sectionStart(Section::Code), sectionStart(Section::Const), sectionStart(Section::Data)};
    uint32_t size = start[2] + section(Section::Data).size();

    // Anonymous labels that absolute fields name become compiler symbols.
    for (const Field &f : fields)
        if (f.label >= 0 && !f.relative && labels[static_cast<size_t>(f.label)].symbol.empty())
            labels[static_cast<size_t>(f.label)].symbol = "_" + std::to_string(f.label);

    // A label's image address is its section's start plus its offset: a constant at offset 8 after
    // 13 bytes of code lies at 24.
    auto address = [&](int label) {
        const Label &l = labels[static_cast<size_t>(label)];
        assert(l.bound);
        return start[static_cast<int>(l.section)] + l.offset;
    };
    // A symbol must lie inside the code block: a label at the very end gets a word after it.
    for (const Label &l : labels)
        if (l.bound && !l.symbol.empty() && start[static_cast<int>(l.section)] + l.offset >= size)
            size = start[static_cast<int>(l.section)] + l.offset + 4;

    // Zero-filled, so the alignment gaps and any word added after a final label read as zero.
    std::vector<uint8_t> block(size, 0);
    for (int s = 0; s < 3; ++s) {
        const Bytes &b = sections[s];
        std::copy(b.bytes.begin(), b.bytes.end(), block.begin() + start[s]);
    }

    std::vector<std::pair<std::string, uint32_t>> relativeRecords, absoluteRecords;
    for (const Field &f : fields) {
        uint32_t at = start[static_cast<int>(f.section)] + f.at;
        if (f.relative && f.label >= 0) {
            // A label inside the image resolves now, counting from the end of the field: a field
            // at 100 that names a label at 40 stores 40 - 104 = -64.
            putLE(block.data() + at, address(f.label) - (at + 4));
        } else if (f.relative) {
            // An outside symbol cannot be resolved here, so the field gets the call addend and a
            // record naming the symbol.
            putLE(block.data() + at, static_cast<uint32_t>(CALL_ADDEND));
            relativeRecords.emplace_back(f.symbol, at);
        } else {
            // An absolute field stores only its addend; its record carries the label's symbol,
            // which the renaming loop above gives to anonymous labels.
            putLE(block.data() + at, static_cast<uint32_t>(f.addend));
            absoluteRecords.emplace_back(labels[static_cast<size_t>(f.label)].symbol, at);
        }
    }

    std::vector<uint8_t> out;
    // The size can exceed the sections' total by the word added for a symbol at the very end.
    putWord(out, size);
    out.insert(out.end(), block.begin(), block.end());
    std::vector<size_t> exported;
    for (size_t i = 0; i < labels.size(); ++i)
        if (!labels[i].symbol.empty()) {
            assert(labels[i].bound);
            exported.push_back(i);
        }
    putWord(out, static_cast<uint32_t>(exported.size()));
    for (size_t i : exported) {
        putName(out, labels[i].symbol);
        putWord(out, address(static_cast<int>(i)));
    }
    // Relative records come before absolute ones, and each list starts with its count.
    for (const auto *records : {&relativeRecords, &absoluteRecords}) {
        putWord(out, static_cast<uint32_t>(records->size()));
        for (const auto &[name, at] : *records) {
            putName(out, name);
            putWord(out, at);
        }
    }
    return out;
}

} // namespace kc
