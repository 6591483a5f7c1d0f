// Converts i386 ELF relocatable objects into a ProgramImage (see elfimage.h).
//
// Only what gcc -m32 -c -fno-pic produces for freestanding C is accepted: ELF32,
// little-endian, EM_386, ET_REL, REL relocations of type R_386_32, R_386_PC32 and
// R_386_PLT32. Every offset and size read from an object is checked against the
// buffer before use.
#include "tools/elfimage.h"

#include "platform/system/bytes.h"

#include <korva/program.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

namespace korva {
namespace {

// ---- ELF32 definitions (only the parts used here) --------------------------------

constexpr size_t kEhdrSize = 52;
// Fixed ELF32 entry sizes for section headers, symbols and REL entries; objects that declare other
// entry sizes are rejected, so every later index times size stays meaningful.
constexpr size_t kShdrSize = 40;
constexpr size_t kSymSize = 16;
constexpr size_t kRelSize = 8;

// Header values an accepted object must carry: 32-bit class, little-endian data, current version,
// relocatable type, i386 machine.
constexpr uint8_t kClass32 = 1;
constexpr uint8_t kDataLsb = 1;
constexpr uint8_t kVersionCurrent = 1;
constexpr uint16_t kTypeRel = 1;
constexpr uint16_t kMachine386 = 3;

// Standard ELF section types; only PROGBITS and NOBITS reach the image, while RELA, constructor
// arrays and extended-index tables are refused outright by classifySection.
constexpr uint32_t kShtProgbits = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtStrtab = 3;
constexpr uint32_t kShtRela = 4;
constexpr uint32_t kShtNote = 7;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShtRel = 9;
constexpr uint32_t kShtInitArray = 14;
constexpr uint32_t kShtFiniArray = 15;
constexpr uint32_t kShtPreinitArray = 16;
constexpr uint32_t kShtSymtabShndx = 18;

// Section flags: WRITE and EXECINSTR decide whether a kept section goes into the code pass or the
// data pass, and ALLOC decides whether it is considered at all.
constexpr uint32_t kShfWrite = 0x1;
constexpr uint32_t kShfAlloc = 0x2;
constexpr uint32_t kShfExecInstr = 0x4;
constexpr uint32_t kShfTls = 0x400;

// Indices from kShnLoReserve upward name no real section, so every lookup into sections[] by a
// symbol's shndx first filters these out.
constexpr uint16_t kShnUndef = 0;
constexpr uint16_t kShnLoReserve = 0xff00;
constexpr uint16_t kShnAbs = 0xfff1;
constexpr uint16_t kShnCommon = 0xfff2;
constexpr uint16_t kShnXIndex = 0xffff;

constexpr uint8_t kStbLocal = 0;
constexpr uint8_t kStbWeak = 2;
constexpr uint8_t kSttSection = 3;

// Only NONE, 32 and PC32/PLT32 are handled; every other relocation type fails in applyRelocation.
constexpr uint32_t kR386None = 0;
constexpr uint32_t kR386Abs32 = 1;
constexpr uint32_t kR386Pc32 = 2;
constexpr uint32_t kR386Plt32 = 4;

// Limits that keep a corrupt object from asking for absurd amounts of memory.
constexpr uint64_t kMaxCodeSize = 256u << 20;
// Caps both section alignment and common-symbol alignment, so padding from one alignment never
// exceeds 4095 bytes.
constexpr uint32_t kMaxAlign = 4096;

// Writable data starts on a page of its own. Where i386 code runs under a user-mode emulator,
// every store into a page that holds translated code throws away that page's translations, so a
// loop writing a global that shares a page with the loop's code would be translated again and
// again.
constexpr uint32_t kPageSize = 4096;

// Prefix of the synthetic names for section starts; globals that begin with it are rejected, so an
// object symbol can never collide with one.
const char *const kSectionSymbolPrefix = "__sec.";

// ---- helpers --------------------------------------------------------------------

struct Failure {
    // Carries the text out of parsing and linking; buildProgramImage is the only place that
    // catches it.
    std::string message;
};

// The object name is left off when empty, as for whole-program errors such as a missing entry
// function.
[[noreturn]] void fail(const std::string &object, const std::string &what) {
    throw Failure{object.empty() ? what : object + ": " + what};
}

// No bounds check here: callers have already checked off plus the width against the buffer (header
// size, section table range, section and table ranges).
uint16_t read16(const std::vector<uint8_t> &b, size_t off) {
    return pf::le16(b.data() + off);
}

uint32_t read32(const std::vector<uint8_t> &b, size_t off) {
    return pf::le32(b.data() + off);
}

// Appends a word of the image.
void append32(std::vector<uint8_t> &out, uint32_t v) {
    // Width and byte order come from kvImagePutWord, so every word of the image uses the image's
    // own encoding rather than the host's.
    uint8_t b[KV_IMAGE_WORD];
    kvImagePutWord(b, v);
    out.insert(out.end(), b, b + KV_IMAGE_WORD);
}

// Zero is rejected, so callers map an ELF alignment of 0 to 1 before testing.
bool isPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Digits are prepended from the low nibble upward; the do-while makes 0 come out as "0x0", and
// 0x1f as "0x1f" with no leading zeros.
std::string hex(uint32_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v != 0);
    return "0x" + s;
}

// Names only refused i386 types, so the error can say which one was used; any other number gives
// nullptr and the message shows the number alone.
const char *relocationName(uint32_t type) {
    switch (type) {
    case 3:
        return "R_386_GOT32";
    case 5:
        return "R_386_COPY";
    case 6:
        return "R_386_GLOB_DAT";
    case 7:
        return "R_386_JMP_SLOT";
    case 8:
        return "R_386_RELATIVE";
    case 9:
        return "R_386_GOTOFF";
    case 10:
        return "R_386_GOTPC";
    case 20:
        return "R_386_16";
    case 21:
        return "R_386_PC16";
    case 22:
        return "R_386_8";
    case 23:
        return "R_386_PC8";
    case 43:
        return "R_386_GOT32X";
    default:
        return nullptr;
    }
}

// ---- parsed object --------------------------------------------------------------

enum class Placement { Ignored, Dropped, Kept };

// One section header plus its layout state: placement is set by classifySection, imageOffset and
// serial by Builder::place.
struct Section {
    std::string name;
    uint32_t type = 0, flags = 0, offset = 0, size = 0, link = 0, info = 0, align = 1, entsize = 0;
    // Ignored: not allocated; Dropped: allocated but left out of the image (notes, .eh_frame);
    // Kept: copied into the image.
    Placement placement = Placement::Ignored;
    uint32_t imageOffset = 0;
    uint32_t serial = 0;     // position in the layout; names the synthetic "__sec.N" symbol
    bool referenced = false; // some relocation goes through the synthetic symbol
};

// One symbol table entry with bind and type split out of st_info; shndx is either a section index
// or one of the reserved values.
struct Symbol {
    std::string name;
    uint32_t value = 0, size = 0;
    uint8_t bind = 0, type = 0;
    uint16_t shndx = 0;
};

struct Object {
    // Points at the caller's ObjectFile and reads its bytes in place, so the files passed to
    // Builder must outlive it.
    const ObjectFile *file = nullptr;
    std::vector<Section> sections;
    std::vector<Symbol> symbols;
    uint32_t symtab = 0; // 0: no symbol table
};

// Reads a zero-terminated string at `index` of the string table section `table`.
std::string readString(const Object &obj, const Section &table, uint32_t index, const char *what) {
    const std::vector<uint8_t> &b = obj.file->bytes;
    if (index >= table.size)
        fail(obj.file->name, std::string(what) + " name offset " + hex(index) + " lies outside its string table");
    const uint8_t *begin = b.data() + table.offset + index;
    const uint8_t *end = b.data() + table.offset + table.size;
    // The table's range was checked against the file when headers were read, so scanning up to end
    // stays inside the buffer; a name that runs to the end without a NUL is refused rather than
    // read past.
    const void *nul = std::memchr(begin, 0, static_cast<size_t>(end - begin));
    if (nul == nullptr)
        fail(obj.file->name, std::string(what) + " name is not terminated inside its string table");
    return std::string(reinterpret_cast<const char *>(begin), static_cast<const uint8_t *>(nul) - begin);
}

const Section &stringTable(const Object &obj, uint32_t index, const char *what) {
    // Index 0 is the ELF null section, so it can never be a string table; requiring STRTAB type
    // also guarantees the table has file bytes.
    if (index == 0 || index >= obj.sections.size() || obj.sections[index].type != kShtStrtab)
        fail(obj.file->name, std::string(what) + " string table index " + std::to_string(index) + " is invalid");
    return obj.sections[index];
}

// The order of checks matters: RELA and extended indices fail even when not allocated,
// non-allocated sections then return Ignored before the TLS, type and alignment checks, and notes
// are dropped before those checks too.
void classifySection(const Object &obj, Section &s) {
    const std::string &file = obj.file->name;
    if (s.type == kShtRela)
        fail(file, "RELA relocations (section " + s.name + ") are not supported");
    if (s.type == kShtSymtabShndx)
        fail(file, "extended section indices are not supported");
    if ((s.flags & kShfAlloc) == 0)
        return; // .comment, debug info, relocation tables, ...
    // rfind at position 0 is a prefix test, so every section whose name starts with .note is
    // dropped whatever its type.
    if (s.type == kShtNote || s.name == ".eh_frame" || s.name.rfind(".note", 0) == 0) {
        s.placement = Placement::Dropped;
        return;
    }
    if (s.flags & kShfTls)
        fail(file, "section " + s.name + " holds thread-local data, which is not supported");
    if (s.type == kShtInitArray || s.type == kShtFiniArray || s.type == kShtPreinitArray)
        fail(file, "section " + s.name + " holds static constructors or destructors, which are not supported");
    if (s.type != kShtProgbits && s.type != kShtNobits)
        fail(file, "section " + s.name + " has unsupported type " + hex(s.type));
    // ELF uses both 0 and 1 to mean no alignment constraint.
    if (s.align == 0)
        s.align = 1;
    if (!isPowerOfTwo(s.align))
        fail(file, "section " + s.name + " has invalid alignment " + std::to_string(s.align));
    if (s.align > kMaxAlign)
        fail(file, "section " + s.name + " asks for alignment " + std::to_string(s.align) + ", more than " +
                       std::to_string(kMaxAlign) + " is not supported");
    s.placement = Placement::Kept;
}

// Validates the header, reads all section headers, names and classifies them, then reads the one
// symbol table; every offset and index is range-checked before it is dereferenced.
Object parseObject(const ObjectFile &file) {
    const std::vector<uint8_t> &b = file.bytes;
    const std::string &n = file.name;
    Object obj;
    obj.file = &file;

    if (b.size() < 4 || std::memcmp(b.data(),
                                    "\x7f"
                                    "ELF",
                                    4) != 0)
        fail(n, "not an ELF file");
    if (b.size() < kEhdrSize)
        fail(n, "truncated ELF header");
    // e_ident bytes 4, 5 and 6 hold class, data encoding and version.
    if (b[4] != kClass32)
        fail(n, "not a 32-bit ELF object (compile with -m32)");
    if (b[5] != kDataLsb)
        fail(n, "not a little-endian ELF object");
    if (b[6] != kVersionCurrent)
        fail(n, "unsupported ELF version " + std::to_string(b[6]));
    // e_type and e_machine sit at header offsets 16 and 18; the machine is checked first so a
    // 64-bit or foreign object gets the -m32 hint.
    const uint16_t type = read16(b, 16);
    const uint16_t machine = read16(b, 18);
    if (machine != kMachine386)
        fail(n, "not an i386 object (machine " + std::to_string(machine) + "); compile with -m32");
    if (type != kTypeRel)
        fail(n, "not a relocatable object (ELF type " + std::to_string(type) + "); compile with -c");

    // Section header offset, entry size, count and name-table index from the fixed ELF32 header
    // layout.
    const uint32_t shoff = read32(b, 32);
    const uint16_t shentsize = read16(b, 46);
    const uint16_t shnum = read16(b, 48);
    const uint16_t shstrndx = read16(b, 50);
    // A zero count with a nonzero offset means the real count is stored in section 0, which this
    // parser does not read.
    if (shnum == 0)
        fail(n, shoff != 0 ? "extended section numbering is not supported" : "has no section headers");
    if (shentsize != kShdrSize)
        fail(n, "unexpected section header size " + std::to_string(shentsize));
    // 64-bit arithmetic so a huge offset cannot wrap past the check: shoff 0xfffffff0 with 2
    // headers needs 0x100000040 bytes and fails instead of passing.
    if (static_cast<uint64_t>(shoff) + static_cast<uint64_t>(shnum) * kShdrSize > b.size())
        fail(n, "truncated (section headers lie outside the file)");

    obj.sections.resize(shnum);
    for (uint32_t i = 0; i < shnum; ++i) {
        const size_t h = shoff + i * kShdrSize;
        Section &s = obj.sections[i];
        s.type = read32(b, h + 4);
        s.flags = read32(b, h + 8);
        s.offset = read32(b, h + 16);
        s.size = read32(b, h + 20);
        s.link = read32(b, h + 24);
        s.info = read32(b, h + 28);
        s.align = read32(b, h + 32);
        s.entsize = read32(b, h + 36);
        // Section 0 and NOBITS sections occupy no file bytes, so only the others are checked
        // against the file size.
        if (i != 0 && s.type != kShtNobits && static_cast<uint64_t>(s.offset) + s.size > b.size())
            fail(n, "truncated (section " + std::to_string(i) + " lies outside the file)");
    }
    if (shstrndx == kShnXIndex)
        fail(n, "extended section numbering is not supported");
    const Section &names = stringTable(obj, shstrndx, "section");
    // Names are read only after every header exists, since the name table may come later in the
    // list; sh_name is the first word of each header.
    for (uint32_t i = 1; i < shnum; ++i)
        obj.sections[i].name = readString(obj, names, read32(b, shoff + i * kShdrSize), "section");

    // At most one symbol table is allowed; an object without one gets no symbols, and any
    // relocation against one of its kept sections then fails.
    for (uint32_t i = 1; i < shnum; ++i) {
        Section &s = obj.sections[i];
        classifySection(obj, s);
        if (s.type == kShtSymtab) {
            if (obj.symtab != 0)
                fail(n, "has more than one symbol table");
            obj.symtab = i;
        }
    }

    if (obj.symtab == 0)
        return obj;
    const Section &symtab = obj.sections[obj.symtab];
    // Only an exact 16-byte entry size and a whole number of entries are accepted, so each entry
    // read below stays inside the checked section.
    if (symtab.entsize != kSymSize || symtab.size % kSymSize != 0)
        fail(n, "malformed symbol table");
    const Section &strtab = stringTable(obj, symtab.link, "symbol");
    const size_t count = symtab.size / kSymSize;
    obj.symbols.resize(count);
    // Entry 0 is the null symbol and stays default (local, undefined), so collectGlobals skips it
    // and applyRelocation rejects index 0 separately.
    for (size_t i = 1; i < count; ++i) {
        const size_t e = symtab.offset + i * kSymSize;
        Symbol &sym = obj.symbols[i];
        sym.name = readString(obj, strtab, read32(b, e), "symbol");
        sym.value = read32(b, e + 4);
        sym.size = read32(b, e + 8);
        // st_info holds the binding in the high nibble and the type in the low nibble.
        sym.bind = b[e + 12] >> 4;
        sym.type = b[e + 12] & 0xf;
        sym.shndx = read16(b, e + 14);
        if (sym.shndx == kShnXIndex)
            fail(n, "extended section indices are not supported");
        // Absolute and common symbols name no section, so the section range checks below do not
        // apply to them.
        if (sym.shndx >= kShnLoReserve)
            continue;
        if (sym.shndx >= shnum)
            fail(n,
                 "symbol '" + sym.name + "' refers to section " + std::to_string(sym.shndx) + ", which does not exist");
        const Section &home = obj.sections[sym.shndx];
        // Section symbols usually have empty names; giving them the section's name makes later
        // error messages readable.
        if (sym.type == kSttSection && sym.name.empty())
            sym.name = home.name;
        // A value equal to the size is allowed for labels at a section's end; only kept sections
        // are checked, since others never reach the image.
        if (home.placement == Placement::Kept && sym.value > home.size)
            fail(n, "symbol '" + sym.name + "' lies outside section " + home.name);
    }
    return obj;
}

// ---- global symbols ---------------------------------------------------------------

// Strength of a definition: a strong definition beats a tentative (common) one, which
// beats a weak one. Two strong definitions are an error; tentative ones are merged.
enum class Strength { Weak, Common, Strong };

// The winning definition of one global name; object and section locate it before layout, and
// imageOffset is filled in by layOut.
struct GlobalDef {
    Strength strength = Strength::Weak;
    size_t object = 0;
    uint32_t section = 0; // for Weak/Strong
    uint32_t value = 0;   // offset in section
    uint32_t commonSize = 0, commonAlign = 1;
    uint32_t imageOffset = 0;
};

// Resolves definitions of the same global name across all objects and keeps them in first-seen
// order; Builder reads and updates the result in place through all().
class Globals {
public:
    // Example: a weak definition followed by a strong one is replaced by the strong one; a strong
    // one followed by a weak one stays; a common one followed by a strong one gives way to the
    // strong one.
    void add(const std::vector<Object> &objects, size_t objIndex, const Symbol &sym) {
        const std::string &file = objects[objIndex].file->name;
        if (sym.name.empty())
            fail(file, "global symbol without a name");
        if (sym.name.rfind(kSectionSymbolPrefix, 0) == 0)
            fail(file, "symbol name '" + sym.name + "' is reserved");
        GlobalDef def;
        def.object = objIndex;
        if (sym.shndx == kShnCommon) {
            def.strength = Strength::Common;
            def.commonSize = sym.size;
            // For SHN_COMMON symbols ELF stores the required alignment in st_value, so it is read
            // from value, with 0 treated as 1.
            def.commonAlign = sym.value == 0 ? 1 : sym.value;
            if (!isPowerOfTwo(def.commonAlign) || def.commonAlign > kMaxAlign)
                fail(file, "common symbol '" + sym.name + "' has unsupported alignment " + std::to_string(sym.value));
        } else {
            def.strength = sym.bind == kStbWeak ? Strength::Weak : Strength::Strong;
            def.section = sym.shndx;
            def.value = sym.value;
        }
        auto it = index_.find(sym.name);
        if (it == index_.end()) {
            index_.emplace(sym.name, order_.size());
            order_.push_back({sym.name, def});
            return;
        }
        GlobalDef &old = order_[it->second].second;
        // Only two strong definitions conflict; weak or common ones never raise an error here.
        if (def.strength == Strength::Strong && old.strength == Strength::Strong)
            fail(file, "duplicate definition of global '" + sym.name + "' (already defined in " +
                           objects[old.object].file->name + ")");
        // Example: two tentative definitions of 4 bytes aligned 4 and 8 bytes aligned 8 merge into
        // one of 8 bytes aligned 8.
        if (def.strength == Strength::Common && old.strength == Strength::Common) {
            old.commonSize = std::max(old.commonSize, def.commonSize);
            old.commonAlign = std::max(old.commonAlign, def.commonAlign);
        } else if (def.strength > old.strength) {
            old = def;
        }
    }

    // The pointer refers into order_ and stays valid only until a later add appends to it.
    const GlobalDef *find(const std::string &name) const {
        auto it = index_.find(name);
        return it == index_.end() ? nullptr : &order_[it->second].second;
    }

    // Mutable because layOut writes each definition's imageOffset in place.
    std::vector<std::pair<std::string, GlobalDef>> &all() {
        return order_;
    }

private:
    std::map<std::string, size_t> index_;
    // index_ maps a name to its position here; entries are never removed, so positions stay
    // stable.
    std::vector<std::pair<std::string, GlobalDef>> order_; // first-seen order keeps output deterministic
};

// ---- image ----------------------------------------------------------------------------

struct Record {
    std::string name;
    uint32_t offset;
};

// Links the parsed objects into one image; build's steps must run in order, because layout fixes
// every section and global offset that relocations and records use, and relocations patch bytes
// already copied into code_.
class Builder {
public:
    // All objects are parsed up front, so a Failure in any of them aborts before anything is
    // linked.
    explicit Builder(const std::vector<ObjectFile> &files) {
        objects_.reserve(files.size());
        for (const ObjectFile &f : files)
            objects_.push_back(parseObject(f));
    }

    std::vector<uint8_t> build() {
        collectGlobals();
        layOut();
        for (Object &obj : objects_)
            applyRelocations(obj);
        return serialize();
    }

private:
    void collectGlobals() {
        for (size_t i = 0; i < objects_.size(); ++i) {
            const Object &obj = objects_[i];
            for (const Symbol &sym : obj.symbols) {
                // Locals, undefined references and absolute symbols never define a global; a
                // relocation that uses an absolute symbol fails later.
                if (sym.bind == kStbLocal || sym.shndx == kShnUndef || sym.shndx == kShnAbs)
                    continue;
                if (sym.shndx != kShnCommon) {
                    if (sym.shndx >= kShnLoReserve)
                        continue;
                    // Definitions inside dropped or ignored sections are not registered, so the
                    // section index in a GlobalDef always names a kept section.
                    if (obj.sections[sym.shndx].placement != Placement::Kept)
                        continue;
                }
                globals_.add(objects_, i, sym);
            }
        }
    }

    // Pads code_ with zeros up to the next multiple of align and checks that size more bytes fit
    // under kMaxCodeSize; the caller appends the bytes. Example: code_ of 10 bytes with align 8
    // gives start 16, and code_ grows to 16.
    void reserve(uint32_t align, uint32_t size, const std::string &file) {
        const uint64_t start = (static_cast<uint64_t>(code_.size()) + align - 1) / align * align;
        if (start + size > kMaxCodeSize)
            fail(file,
                 "program is too large (more than " + std::to_string(kMaxCodeSize >> 20) + " MiB of code and data)");
        // The limit check above keeps start below 2^32, so the narrowing to size_t cannot lose
        // bits.
        code_.resize(static_cast<size_t>(start));
    }

    // Writable data that is not code.
    static bool isData(const Section &s) {
        // A section that is both writable and executable stays in the code pass.
        return (s.flags & kShfWrite) != 0 && (s.flags & kShfExecInstr) == 0;
    }

    // Moves to a fresh page when there is writable data to lay out (sections or tentative
    // definitions with bytes).
    void startDataPage() {
        // Scans for any non-empty writable section or tentative definition; without one, no page
        // padding is added.
        bool data = false;
        for (const Object &obj : objects_)
            for (const Section &s : obj.sections)
                data = data || (s.placement == Placement::Kept && isData(s) && s.size != 0);
        for (const auto &[name, def] : globals_.all())
            data = data || (def.strength == Strength::Common && def.commonSize != 0);
        // An empty image is already page-aligned, and size 0 makes reserve only pad to the next
        // 4096-byte boundary.
        if (data && !code_.empty())
            reserve(kPageSize, 0, "");
    }

    void place(Object &obj, Section &s) {
        // Empty sections skip alignment, so they take the current offset without adding padding.
        if (s.size != 0)
            reserve(s.align, s.size, obj.file->name);
        s.imageOffset = static_cast<uint32_t>(code_.size());
        // Serials follow placement order and give each placed section a unique synthetic symbol
        // name.
        s.serial = nextSerial_++;
        if (s.type == kShtNobits) {
            code_.resize(code_.size() + s.size, 0);
        } else {
            const uint8_t *p = obj.file->bytes.data() + s.offset;
            code_.insert(code_.end(), p, p + s.size);
        }
        // layout_ lists placed sections for serialize; it holds pointers into the objects' section
        // vectors, which are not resized after parsing.
        layout_.push_back(&s);
    }

    void layOut() {
        // The entry must be a defined function: not tentative and in an executable section.
        const GlobalDef *main = globals_.find(KV_IMAGE_ENTRY);
        if (main == nullptr)
            fail("", "no " KV_IMAGE_ENTRY " function");
        const std::string &mainFile = objects_[main->object].file->name;
        if (main->strength == Strength::Common)
            fail(mainFile, KV_IMAGE_ENTRY " is a variable, not a function");
        // main->section is valid here because collectGlobals registers only definitions in kept
        // sections.
        Section &mainSection = objects_[main->object].sections[main->section];
        if ((mainSection.flags & kShfExecInstr) == 0)
            fail(mainFile, KV_IMAGE_ENTRY " is in section " + mainSection.name + ", which is not executable");

        // When the entry starts its section, placing that section first puts the entry at image
        // offset 0.
        if (main->value == 0) {
            place(objects_[main->object], mainSection);
        } else {
            // __MAIN is not at the start of its section: begin the code with "jmp __MAIN".
            code_ = {0xE9};
            append32(code_, static_cast<uint32_t>(KV_IMAGE_CALL_ADDEND));
            relative_.push_back({KV_IMAGE_ENTRY, 1});
        }
        // Code and constants first, then the writable sections and the tentative definitions.
        const Section *first = layout_.empty() ? nullptr : layout_.front();
        // Two passes over all kept sections: first code and read-only ones, then writable data
        // after a page boundary; the section already placed for the entry is skipped in both.
        for (bool writable : {false, true}) {
            if (writable)
                startDataPage();
            // Within each pass sections follow object order and then header order, which keeps the
            // layout deterministic.
            for (Object &obj : objects_)
                for (Section &s : obj.sections)
                    if (s.placement == Placement::Kept && &s != first && isData(s) == writable)
                        place(obj, s);
        }

        // Tentative definitions go after every section, zero-filled and aligned to their merged
        // alignment; other globals take their section's image offset plus their value.
        for (auto &[name, def] : globals_.all()) {
            if (def.strength == Strength::Common) {
                reserve(def.commonAlign, def.commonSize, objects_[def.object].file->name);
                def.imageOffset = static_cast<uint32_t>(code_.size());
                code_.resize(code_.size() + def.commonSize, 0);
            } else {
                def.imageOffset = objects_[def.object].sections[def.section].imageOffset + def.value;
            }
        }
    }

    void applyRelocations(Object &obj) {
        const std::string &file = obj.file->name;
        const std::vector<uint8_t> &b = obj.file->bytes;
        for (const Section &rel : obj.sections) {
            if (rel.type != kShtRel)
                continue;
            // Index 0 is the null section, so it can never be a relocation target.
            if (rel.info == 0 || rel.info >= obj.sections.size())
                fail(file, "relocation section " + rel.name + " applies to section " + std::to_string(rel.info) +
                               ", which does not exist");
            Section &target = obj.sections[rel.info];
            // Relocations for sections that are not in the image are ignored without further
            // checks.
            if (target.placement != Placement::Kept)
                continue; // .rel.eh_frame, debug info
            // Symbol indices in relocations refer into the object's single symbol table, so the
            // section must link to it.
            if (obj.symtab == 0 || rel.link != obj.symtab)
                fail(file, "relocation section " + rel.name + " does not use the symbol table");
            if (rel.entsize != kRelSize || rel.size % kRelSize != 0)
                fail(file, "malformed relocation section " + rel.name);
            for (uint32_t off = 0; off < rel.size; off += kRelSize) {
                // r_offset is the field's offset in the target section; r_info holds the symbol
                // index in its high 24 bits and the type in its low 8 bits.
                const uint32_t where = read32(b, rel.offset + off);
                const uint32_t info = read32(b, rel.offset + off + 4);
                applyRelocation(obj, target, where, info >> 8, info & 0xff);
            }
        }
    }

    // REL style: the four bytes already copied into code_ at the field are the addend and are
    // kept, changed only for local symbols; the record holds just a symbol name and the field's
    // image offset.
    void applyRelocation(Object &obj, Section &target, uint32_t where, uint32_t symIndex, uint32_t type) {
        const std::string &file = obj.file->name;
        const std::string in = " in " + target.name;
        if (type == kR386None)
            return;
        if (type != kR386Abs32 && type != kR386Pc32 && type != kR386Plt32) {
            std::string what = "relocation type " + std::to_string(type);
            if (const char *name = relocationName(type))
                what += std::string(" (") + name + ")";
            fail(file, what + in + " is not supported");
        }
        if (target.type == kShtNobits)
            fail(file, "relocation" + in + ", which has no contents");
        // 64-bit so an offset near 2^32 cannot wrap past the check; the whole 4-byte field must
        // lie inside the section.
        if (static_cast<uint64_t>(where) + 4 > target.size)
            fail(file, "relocation at offset " + hex(where) + " lies outside section " + target.name);
        if (symIndex == 0)
            fail(file, "relocation at offset " + hex(where) + in + " has no symbol");
        if (symIndex >= obj.symbols.size())
            fail(file, "relocation" + in + " refers to symbol " + std::to_string(symIndex) + ", which does not exist");

        const Symbol &sym = obj.symbols[symIndex];
        const uint32_t field = target.imageOffset + where;
        std::string name;
        // Undefined globals are recorded by name; an undefined local could never be resolved.
        if (sym.shndx == kShnUndef) {
            if (sym.bind == kStbLocal || sym.name.empty())
                fail(file, "relocation" + in + " refers to undefined local symbol '" + sym.name + "'");
            name = sym.name;
        } else if (sym.shndx == kShnAbs) {
            fail(file, "relocation" + in + " refers to absolute symbol '" + sym.name + "', which is not supported");
        } else if (sym.shndx == kShnCommon) {
            if (sym.bind == kStbLocal)
                fail(file, "local common symbol '" + sym.name + "' is not supported");
            name = sym.name;
        } else if (sym.shndx >= kShnLoReserve) {
            fail(file, "relocation" + in + " refers to symbol '" + sym.name + "' with unsupported section index " +
                           hex(sym.shndx));
        } else {
            Section &home = obj.sections[sym.shndx];
            if (home.placement != Placement::Kept)
                fail(file, "relocation" + in + " refers to '" + sym.name + "' in section " + home.name +
                               ", which is not part of the program");
            // Named globals are referenced by name, so the resolved definition is used even when
            // this object's own weak definition lost to another.
            if (sym.bind != kStbLocal && sym.type != kSttSection) {
                name = sym.name;
            } else {
                // Local: go through the synthetic symbol for the start of its section and
                // move the symbol's offset inside that section into the addend.
                if (sym.type != kSttSection) {
                    // Example: a static variable at offset 0x20 in a section, with addend 0 in an
                    // absolute field, becomes addend 0x20 relative to that section's start; with a
                    // PC32 addend of -4 the field becomes 0x1c.
                    uint8_t *p = code_.data() + field;
                    pf::putLe32(p, pf::le32(p) + sym.value);
                }
                home.referenced = true;
                name = sectionSymbolName(home);
            }
        }
        (type == kR386Abs32 ? absolute_ : relative_).push_back({name, field});
    }

    static std::string sectionSymbolName(const Section &s) {
        // Example: the section placed third has serial 2 and is named "__sec.2".
        return kSectionSymbolPrefix + std::to_string(s.serial);
    }

    // Each list is a word count followed by entries of NUL-terminated name and one word of offset.
    static void appendRecords(std::vector<uint8_t> &out, const std::vector<Record> &records) {
        append32(out, static_cast<uint32_t>(records.size()));
        for (const Record &r : records) {
            out.insert(out.end(), r.name.begin(), r.name.end());
            out.push_back(0);
            append32(out, r.offset);
        }
    }

    // The image is a word with the code size, the code itself, then the lists of symbols, relative
    // fields and absolute fields, in that order.
    std::vector<uint8_t> serialize() {
        std::vector<Record> symbols;
        for (const auto &[name, def] : globals_.all())
            symbols.push_back({name, def.imageOffset});
        // Only sections that a relocation reached through a local symbol get a synthetic symbol
        // record.
        for (const Section *s : layout_)
            if (s->referenced)
                symbols.push_back({sectionSymbolName(*s), s->imageOffset});

        // A symbol may sit at the very end of the code (an end label, an empty object); the loader
        // accepts only symbols inside the code, so the code gets a few bytes of padding then.
        for (const Record &r : symbols)
            if (r.offset >= code_.size()) {
                // Example: a label at offset 100 in 100 bytes of code grows code_ to 104 bytes.
                code_.resize(r.offset + 4, 0);
            }

        std::vector<uint8_t> out;
        append32(out, static_cast<uint32_t>(code_.size()));
        out.insert(out.end(), code_.begin(), code_.end());
        appendRecords(out, symbols);
        appendRecords(out, relative_);
        appendRecords(out, absolute_);
        return out;
    }

    std::vector<Object> objects_;
    Globals globals_;
    std::vector<uint8_t> code_;
    std::vector<Section *> layout_;
    uint32_t nextSerial_ = 0;
    std::vector<Record> relative_, absolute_;
};

} // namespace

// Any other exception passes through to the caller; Failure and out-of-memory become error text.
bool buildProgramImage(const std::vector<ObjectFile> &objects, std::vector<uint8_t> &image, std::string &error) {
    try {
        Builder builder(objects);
        image = builder.build();
        // On success error is cleared, and on failure image is cleared, so the caller never sees a
        // partial image or stale text.
        error.clear();
        return true;
    } catch (const Failure &f) {
        error = f.message;
    } catch (const std::bad_alloc &) {
        error = "out of memory while building the program image";
    }
    image.clear();
    return false;
}

} // namespace korva
