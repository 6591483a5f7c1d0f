// Memory that holds machine code.
#pragma once

#include <cstddef>

namespace pf {

// A new readable, writable and executable block of `size` bytes (at least one page), or null.
// Never freed: the program's code stays for the life of the process.
void *allocExecutable(size_t size);

} // namespace pf
