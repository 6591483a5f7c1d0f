// Minimal 32-bit Windows executables written by the tests themselves, carrying resources as a
// Windows game executable carries its program (type RCDATA = 10, id 1111), with knobs for the unusual
// and the broken: other types and ids, names instead of ids, several languages, resource bytes in
// a second section.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pe {

struct Resource {
    uint32_t type = 10;
    uint32_t id = 1111;
    std::string name;                 // set: the entry is named by this string instead of `id`
    std::vector<std::vector<uint8_t>> languages; // one data blob per language, in order
    bool inSecondSection = false;     // the bytes live in a section of their own
};

inline void put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Offsets in the file of what tests like to break.
struct Layout {
    size_t resourceSection = 0;   // file offset of the resource section (its tree's root)
    size_t dataSection = 0;       // file offset of the second section
    size_t directoryEntry = 0;    // file offset of the resource data directory (address, size)
};

constexpr uint32_t FILE_ALIGN = 0x200;
constexpr uint32_t RESOURCE_RVA = 0x2000;
constexpr uint32_t DATA_RVA = 0x8000;

// Resources are grouped by type and then by id or name, in the order given.
inline std::vector<uint8_t> makeExecutable(const std::vector<Resource> &resources, Layout *layout = nullptr) {
    // The resource tree: root, one directory per type, one per name, one per language's list,
    // then data entries, then name strings, then the bytes (unless they go to the second section).
    std::vector<uint8_t> tree(16), data;
    std::vector<uint32_t> types;
    for (const Resource &r : resources)
        if (std::find(types.begin(), types.end(), r.type) == types.end())
            types.push_back(r.type);
    auto grow = [&](size_t n) {
        size_t at = tree.size();
        tree.resize(at + n);
        return at;
    };
    put16(tree, 14, static_cast<uint32_t>(types.size()));
    size_t rootEntries = grow(8 * types.size());
    struct Fixup {
        size_t at;
        size_t dataIndex;
        bool second;
    };
    std::vector<Fixup> fixups;
    std::vector<std::vector<uint8_t>> blobs;
    for (size_t t = 0; t < types.size(); ++t) {
        std::vector<const Resource *> ofType;
        for (const Resource &r : resources)
            if (r.type == types[t])
                ofType.push_back(&r);
        size_t typeDir = grow(16);
        put32(tree, rootEntries + 8 * t, types[t]);
        put32(tree, rootEntries + 8 * t + 4, static_cast<uint32_t>(typeDir) | 0x80000000u);
        uint32_t named = 0;
        for (const Resource *r : ofType)
            named += !r->name.empty();
        put16(tree, typeDir + 12, named);
        put16(tree, typeDir + 14, static_cast<uint32_t>(ofType.size()) - named);
        size_t nameEntries = grow(8 * ofType.size());
        for (size_t n = 0; n < ofType.size(); ++n) {
            const Resource &r = *ofType[n];
            size_t langDir = grow(16);
            put16(tree, langDir + 14, static_cast<uint32_t>(r.languages.size()));
            size_t langEntries = grow(8 * r.languages.size());
            if (r.name.empty()) {
                put32(tree, nameEntries + 8 * n, r.id);
            } else {
                size_t str = grow(2 + 2 * r.name.size());
                put16(tree, str, static_cast<uint32_t>(r.name.size()));
                for (size_t c = 0; c < r.name.size(); ++c)
                    put16(tree, str + 2 + 2 * c, static_cast<uint8_t>(r.name[c]));
                put32(tree, nameEntries + 8 * n, static_cast<uint32_t>(str) | 0x80000000u);
            }
            put32(tree, nameEntries + 8 * n + 4, static_cast<uint32_t>(langDir) | 0x80000000u);
            for (size_t l = 0; l < r.languages.size(); ++l) {
                size_t entry = grow(16);
                put32(tree, langEntries + 8 * l, 0x409 + static_cast<uint32_t>(l));
                put32(tree, langEntries + 8 * l + 4, static_cast<uint32_t>(entry));
                put32(tree, entry + 4, static_cast<uint32_t>(r.languages[l].size()));
                fixups.push_back({entry, blobs.size(), r.inSecondSection});
                blobs.push_back(r.languages[l]);
            }
        }
    }
    for (size_t i = 0; i < fixups.size(); ++i) {
        std::vector<uint8_t> &into = fixups[i].second ? data : tree;
        while (into.size() % 4)
            into.push_back(0);
        uint32_t rva = (fixups[i].second ? DATA_RVA : RESOURCE_RVA) + static_cast<uint32_t>(into.size());
        put32(tree, fixups[i].at, rva);
        into.insert(into.end(), blobs[i].begin(), blobs[i].end());
    }

    auto aligned = [](size_t n) { return (n + FILE_ALIGN - 1) / FILE_ALIGN * FILE_ALIGN; };
    const uint32_t sections = data.empty() ? 2 : 3;
    const size_t pe = 0x40, coff = pe + 4, optional = coff + 20, table = optional + 224;
    std::vector<uint8_t> file(aligned(table + 40 * sections));
    file[0] = 'M';
    file[1] = 'Z';
    put32(file, 0x3C, static_cast<uint32_t>(pe));
    file[pe] = 'P';
    file[pe + 1] = 'E';
    put16(file, coff, 0x14C);
    put16(file, coff + 2, sections);
    put16(file, coff + 16, 224);
    put16(file, coff + 18, 0x0102);
    put16(file, optional, 0x10B);
    put32(file, optional + 32, 0x1000); // section alignment
    put32(file, optional + 36, FILE_ALIGN);
    put32(file, optional + 92, 16); // data directories
    put32(file, optional + 96 + 16, RESOURCE_RVA);
    put32(file, optional + 96 + 20, static_cast<uint32_t>(tree.size()));
    auto addSection = [&](int index, const char *name, uint32_t rva, const std::vector<uint8_t> &bytes) {
        size_t s = table + 40 * index, raw = file.size();
        std::copy(name, name + std::char_traits<char>::length(name), file.begin() + static_cast<ptrdiff_t>(s));
        put32(file, s + 8, static_cast<uint32_t>(bytes.size()));
        put32(file, s + 12, rva);
        put32(file, s + 16, static_cast<uint32_t>(aligned(bytes.size())));
        put32(file, s + 20, static_cast<uint32_t>(raw));
        file.insert(file.end(), bytes.begin(), bytes.end());
        file.resize(aligned(file.size()));
        return raw;
    };
    addSection(0, ".text", 0x1000, std::vector<uint8_t>(16, 0xC3));
    size_t resourceAt = addSection(1, ".rsrc", RESOURCE_RVA, tree);
    size_t dataAt = data.empty() ? 0 : addSection(2, ".rdata", DATA_RVA, data);
    if (layout)
        *layout = {resourceAt, dataAt, optional + 96 + 16};
    return file;
}

} // namespace pe
