// The memory-block registry: heap blocks of the language support (string entries, object pools,
// array storage), all freed when the language support closes.
#pragma once

#include <cstddef>

void *allocBlock(size_t bytes);
void freeBlock(void *block); // a block that is not registered is left alone
size_t blockCount();
void freeAllBlocks();
