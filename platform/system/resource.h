// Resources carried inside an executable.
//
// An ELF executable has no resource section of its own, so resources are appended to the file:
// each one is its bytes followed by a 16-byte trailer (id, type, size as 32-bit little-endian
// values, then the magic "KVRS"). The last resource ends the file; the one before it ends where
// the last one's bytes begin, and so on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pf {

constexpr uint32_t RESOURCE_RCDATA = 10;

// Finds resource (id, type) in the running executable. False when it is not there or cannot be read.
bool loadOwnResource(uint32_t id, uint32_t type, std::vector<uint8_t> &bytes);

// The same lookup in any file.
bool loadResource(const std::string &file, uint32_t id, uint32_t type, std::vector<uint8_t> &bytes);

// Appends a resource to the bytes of an executable.
void appendResource(std::vector<uint8_t> &executable, uint32_t id, uint32_t type, const std::vector<uint8_t> &bytes);

} // namespace pf
