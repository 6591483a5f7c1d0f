// The memory-block registry.
#include "runtime/lang/blocks.h"

#include <new>
#include <unordered_map>

namespace {

// Heap blocks with their size in bytes.
std::unordered_map<void *, size_t> &blocks() {
    // Built on first call, so blocks can be allocated whichever static initialisation runs first.
    static std::unordered_map<void *, size_t> registry;
    return registry;
}

} // namespace

void *allocBlock(size_t bytes) {
    void *p = ::operator new(bytes);
    blocks().emplace(p, bytes);
    return p;
}

void freeBlock(void *block) {
    // Erase returns the number removed: an unregistered or already freed block gives 0 and is not
    // deleted.
    if (blocks().erase(block))
        ::operator delete(block);
}

size_t blockCount() {
    return blocks().size();
}

void freeAllBlocks() {
    // Every block still registered is deleted here, whoever allocated it.
    for (auto &[block, bytes] : blocks())
        ::operator delete(block);
    blocks().clear();
}
