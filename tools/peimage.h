// Programs carried by Windows executables: a Windows game executable carries its ProgramImage as
// resource 1111 of type RCDATA. This reader takes it out, checking every offset, size and count
// against the file before using it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korva {

// True when the bytes start like a Windows executable ("MZ" and a "PE" header where the DOS
// header says), which a ProgramImage never does in practice.
bool isWindowsExecutable(const std::vector<uint8_t> &file);

// The ProgramImage carried by a 32-bit Windows executable. False with `error` saying what is
// wrong ("not a Windows executable", "no program inside", ...) when the file is refused.
bool extractProgram(const std::vector<uint8_t> &file, std::vector<uint8_t> &image, std::string &error);

} // namespace korva
