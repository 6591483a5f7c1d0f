// The image writer: sections of bytes, labels in them, and the fields that refer to labels or to
// runtime symbols, laid out into the bytes of a ProgramImage (include/korva/program.h).
//
// The code block of the image holds three sections, in this order:
//   Code   machine code, starting at offset 0;
//   Const  read-only constants (texts, float constants, the Data area), after the code;
//   Data   everything the program writes (variables, descriptors), from the next 4 KB boundary,
//          so that no store lands in a page that also holds code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kc {

enum class Section : uint8_t { Code, Const, Data };

// The bytes of one section, written front to back.
struct Bytes {
    std::vector<uint8_t> bytes;

    uint32_t size() const {
        return static_cast<uint32_t>(bytes.size());
    }
    void u8(uint8_t v) {
        bytes.push_back(v);
    }
    void u32(uint32_t v);
    void put32(uint32_t at, uint32_t v);
    uint32_t get32(uint32_t at) const;
    void zeros(uint32_t n) {
        bytes.resize(bytes.size() + n);
    }
    void align(uint32_t n) {
        while (bytes.size() % n)
            bytes.push_back(0);
    }
};

class ImageWriter {
public:
    Bytes &section(Section s) {
        return sections[static_cast<int>(s)];
    }
    const Bytes &section(Section s) const {
        return sections[static_cast<int>(s)];
    }

    // A new label, not yet placed. A label with a symbol name is exported under that name; an
    // anonymous one gets the name "_<number>" when an absolute field refers to it.
    int label(std::string symbol = {});
    // Places a label at an offset of a section (at most once).
    void bind(int label, Section s, uint32_t offset);
    void bindHere(int label, Section s) {
        bind(label, s, section(s).size());
    }
    bool bound(int label) const {
        return labels[static_cast<size_t>(label)].bound;
    }
    Section sectionOf(int label) const {
        return labels[static_cast<size_t>(label)].section;
    }
    uint32_t offsetOf(int label) const {
        return labels[static_cast<size_t>(label)].offset;
    }
    const std::string &symbolOf(int label) const {
        return labels[static_cast<size_t>(label)].symbol;
    }

    // A 4-byte field at `at` in section s that holds:
    // - the displacement from the field's end to a label (jumps and calls inside the program);
    void relative(Section s, uint32_t at, int label);
    // - the displacement to a symbol resolved when the image is linked (a runtime routine);
    void relative(Section s, uint32_t at, const std::string &symbol);
    // - the address of a label plus an addend.
    void absolute(Section s, uint32_t at, int label, int32_t addend = 0);

    // Section starts in the code block, as finish() lays them out.
    uint32_t sectionStart(Section s) const;
    // The ProgramImage. Every label that is exported or referred to must be bound.
    std::vector<uint8_t> finish();

private:
    struct Label {
        std::string symbol;
        Section section = Section::Code;
        uint32_t offset = 0;
        bool bound = false;
    };
    struct Field {
        Section section;
        uint32_t at;
        int label;          // -1: the symbol below
        std::string symbol; // a relative field to a symbol outside the image
        int32_t addend;
        bool relative;
    };
    Bytes sections[3];
    std::vector<Label> labels;
    std::vector<Field> fields;
};

} // namespace kc
