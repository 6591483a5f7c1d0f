// Reading the program resource out of a 32-bit Windows (PE) executable.
//
// Layout used: the DOS header's "MZ" and, at offset 0x3C, the offset of the "PE\0\0" signature;
// the COFF header (machine 0x14C, section count, optional header size); the PE32 optional header
// (magic 0x10B) whose data directory 2 locates the resource tree; the section table that maps
// relative virtual addresses to file offsets; and the resource tree of three levels: type (RCDATA
// is 10), name (1111) and language (the first one), ending in a data entry that gives the
// resource's address and size.
#include "tools/peimage.h"

#include "platform/system/bytes.h"

#include <cstddef>

namespace korva {
namespace {

constexpr uint32_t PROGRAM_ID = 1111;
constexpr uint32_t RCDATA = 10;
constexpr uint16_t MACHINE_I386 = 0x14C;
constexpr uint16_t PE32_MAGIC = 0x10B;
constexpr uint32_t RESOURCE_DIRECTORY = 2;
constexpr uint32_t SUBDIRECTORY = 0x80000000u;
constexpr uint32_t NAMED = 0x80000000u;

struct Section {
    uint32_t address, extent, fileOffset;
};

class Reader {
public:
    explicit Reader(const std::vector<uint8_t> &file) : file(file) {
    }

    bool has(uint64_t offset, uint64_t size) const {
        return offset <= file.size() && size <= file.size() - offset;
    }
    uint16_t u16(uint64_t at) const {
        return pf::le16(file.data() + at);
    }
    uint32_t u32(uint64_t at) const {
        return pf::le32(file.data() + at);
    }

    const std::vector<uint8_t> &file;
};

struct Executable {
    uint32_t resourceAddress = 0, resourceSize = 0;
    std::vector<Section> sections;
};

bool fail(std::string &error, const char *what) {
    error = what;
    return false;
}

bool readHeaders(const Reader &r, Executable &exe, std::string &error) {
    if (!r.has(0, 0x40) || r.u16(0) != 0x5A4D)
        return fail(error, "not a Windows executable");
    uint32_t pe = r.u32(0x3C);
    if (!r.has(pe, 24) || r.u32(pe) != 0x00004550)
        return fail(error, "not a Windows executable");
    uint32_t coff = pe + 4;
    if (r.u16(coff) != MACHINE_I386)
        return fail(error, "not a 32-bit Windows executable");
    uint32_t sectionCount = r.u16(coff + 2), optionalSize = r.u16(coff + 16);
    uint64_t optional = coff + 20;
    if (optionalSize < 2 || !r.has(optional, optionalSize) || r.u16(optional) != PE32_MAGIC)
        return fail(error, "not a 32-bit Windows executable");
    // The data directories follow 96 bytes of the PE32 optional header.
    uint64_t directories = optional + 96;
    if (optionalSize < 96 + 4 * (RESOURCE_DIRECTORY + 1) * 2 || r.u32(optional + 92) <= RESOURCE_DIRECTORY)
        return fail(error, "no program inside (the executable has no resources)");
    exe.resourceAddress = r.u32(directories + 8 * RESOURCE_DIRECTORY);
    exe.resourceSize = r.u32(directories + 8 * RESOURCE_DIRECTORY + 4);
    if (exe.resourceAddress == 0 || exe.resourceSize == 0)
        return fail(error, "no program inside (the executable has no resources)");
    uint64_t table = optional + optionalSize;
    if (!r.has(table, static_cast<uint64_t>(sectionCount) * 40))
        return fail(error, "damaged executable: the section table runs past the end of the file");
    for (uint32_t i = 0; i < sectionCount; ++i) {
        uint64_t s = table + 40ull * i;
        uint32_t virtualSize = r.u32(s + 8), address = r.u32(s + 12), rawSize = r.u32(s + 16),
                 rawOffset = r.u32(s + 20);
        // Only the bytes present in the file can be read; a zero virtual size means the raw size.
        uint32_t extent = virtualSize && virtualSize < rawSize ? virtualSize : rawSize;
        if (extent && !r.has(rawOffset, extent))
            return fail(error, "damaged executable: a section runs past the end of the file");
        exe.sections.push_back({address, extent, rawOffset});
    }
    return true;
}

// The file offset of `size` bytes at relative address `address`, all inside one section.
bool map(const Executable &exe, uint32_t address, uint32_t size, uint64_t &offset) {
    for (const Section &s : exe.sections) {
        if (address >= s.address && address - s.address < s.extent && size <= s.extent - (address - s.address)) {
            offset = static_cast<uint64_t>(s.fileOffset) + (address - s.address);
            return true;
        }
    }
    return false;
}

// The resource tree: directories and entries at offsets from its start, inside its own bytes.
struct Tree {
    const Reader &r;
    uint64_t start;
    uint32_t size;

    bool has(uint32_t offset, uint32_t bytes) const {
        return offset <= size && bytes <= size - offset;
    }
    // The entry of the directory at `directory` whose numeric id is `id` (the first entry when
    // `id` is 0, for the language); its target offset, or false.
    bool find(uint32_t directory, uint32_t id, uint32_t &target, std::string &error) const {
        if (!has(directory, 16))
            return fail(error, "damaged executable: a resource directory lies outside its section");
        uint32_t named = r.u16(start + directory + 12), numbered = r.u16(start + directory + 14);
        uint32_t count = named + numbered;
        if (!has(directory + 16, count * 8))
            return fail(error, "damaged executable: a resource directory's entries lie outside its section");
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t entry = start + directory + 16 + 8ull * i;
            uint32_t name = r.u32(entry);
            if (id != 0 && ((name & NAMED) || name != id))
                continue;
            target = r.u32(entry + 4);
            return true;
        }
        return fail(error, "no program inside (no resource 1111 of type RCDATA)");
    }
    // Each step goes down into a subdirectory: the three levels are walked once, so a tree whose
    // entries point back up cannot make the walk go round.
    bool down(uint32_t target, uint32_t &directory, std::string &error) const {
        if (!(target & SUBDIRECTORY))
            return fail(error, "damaged executable: a resource entry is not where a directory should be");
        directory = target & ~SUBDIRECTORY;
        return true;
    }
};

} // namespace

bool isWindowsExecutable(const std::vector<uint8_t> &file) {
    Reader r(file);
    if (!r.has(0, 0x40) || r.u16(0) != 0x5A4D)
        return false;
    uint32_t pe = r.u32(0x3C);
    return r.has(pe, 4) && r.u32(pe) == 0x00004550;
}

bool extractProgram(const std::vector<uint8_t> &file, std::vector<uint8_t> &image, std::string &error) {
    Reader r(file);
    Executable exe;
    if (!readHeaders(r, exe, error))
        return false;
    uint64_t treeStart;
    if (!map(exe, exe.resourceAddress, 16, treeStart))
        return fail(error, "damaged executable: the resources lie outside every section");
    // The tree is read within the section that holds its root.
    uint32_t treeSize = 0;
    for (const Section &s : exe.sections)
        if (exe.resourceAddress >= s.address && exe.resourceAddress - s.address < s.extent)
            treeSize = s.extent - (exe.resourceAddress - s.address);
    Tree tree{r, treeStart, treeSize};
    uint32_t target, directory;
    if (!tree.find(0, RCDATA, target, error) || !tree.down(target, directory, error) ||
        !tree.find(directory, PROGRAM_ID, target, error) || !tree.down(target, directory, error) ||
        !tree.find(directory, 0, target, error))
        return false;
    if (target & SUBDIRECTORY)
        return fail(error, "damaged executable: the program resource is a directory, not data");
    if (!tree.has(target, 16))
        return fail(error, "damaged executable: a resource data entry lies outside its section");
    uint32_t address = r.u32(treeStart + target), size = r.u32(treeStart + target + 4);
    uint64_t offset;
    if (!map(exe, address, size, offset))
        return fail(error, "damaged executable: the program's bytes lie outside every section");
    image.assign(file.begin() + static_cast<ptrdiff_t>(offset), file.begin() + static_cast<ptrdiff_t>(offset + size));
    return true;
}

} // namespace korva
