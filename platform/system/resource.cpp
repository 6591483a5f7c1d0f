/*
 * Reads and writes resources chained at the end of a file. appendResource adds the bytes and then
 * a trailer. loadResource walks the trailers backwards from the file's end until one has the
 * wanted id and type, or until a trailer lacks the magic or cannot be read.
 */
#include "resource.h"

#include "bytes.h"

#include <cstdio>
#include <cstring>

namespace pf {
namespace {

constexpr char MAGIC[4] = {'K', 'V', 'R', 'S'};
constexpr long TRAILER = 16;


} // namespace

bool loadResource(const std::string &file, uint32_t id, uint32_t type, std::vector<uint8_t> &bytes) {
    FILE *f = fopen(file.c_str(), "rb");
    if (!f)
        return false;
    bool found = false;
    if (fseek(f, 0, SEEK_END) == 0) {
        long end = ftell(f);
        uint8_t trailer[TRAILER];
        // Walk the chain of resources backwards from the end of the file.
        while (end >= TRAILER && fseek(f, end - TRAILER, SEEK_SET) == 0 && fread(trailer, 1, TRAILER, f) == TRAILER &&
               memcmp(trailer + 12, MAGIC, 4) == 0) {
            uint32_t size = le32(trailer + 8);
            // A size larger than what lies before the trailer means the chain is not intact; stop
            // rather than seek before the file's start.
            if (size > static_cast<uint32_t>(end - TRAILER))
                break;
            // Example: end 100 and size 20 give start 64, which is also where the previous
            // resource's trailer ends.
            long start = end - TRAILER - static_cast<long>(size);
            if (le32(trailer) == id && le32(trailer + 4) == type) {
                bytes.resize(size);
                found = fseek(f, start, SEEK_SET) == 0 && fread(bytes.data(), 1, size, f) == size;
                break;
            }
            end = start;
        }
    }
    fclose(f);
    return found;
}

bool loadOwnResource(uint32_t id, uint32_t type, std::vector<uint8_t> &bytes) {
    return loadResource("/proc/self/exe", id, type, bytes);
}

void appendResource(std::vector<uint8_t> &executable, uint32_t id, uint32_t type, const std::vector<uint8_t> &bytes) {
    executable.insert(executable.end(), bytes.begin(), bytes.end());
    appendLe32(executable, id);
    appendLe32(executable, type);
    appendLe32(executable, static_cast<uint32_t>(bytes.size()));
    // The magic goes last, so loadResource finds it in the final four bytes of the file.
    executable.insert(executable.end(), MAGIC, MAGIC + 4);
}

} // namespace pf
