/*
 * Maps fresh anonymous pages that can be read, written and run; a zero size still maps one byte.
 */
#include "memory.h"

#include <sys/mman.h>

namespace pf {

void *allocExecutable(size_t size) {
    void *p = mmap(nullptr, size ? size : 1, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

} // namespace pf
