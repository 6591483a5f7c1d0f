#pragma once
// Converts i386 ELF relocatable objects (gcc -m32 -c output) into one ProgramImage (format in
// korva/program.h). The function __MAIN always goes to code offset 0; code and constants follow,
// and writable data (writable sections, then tentative definitions) starts on a fresh 4 KB page
// after them. Names of the form "__sec.N" are synthetic symbols marking the start of a laid-out
// section (used for references to local data such as string constants).
#include <cstdint>
#include <string>
#include <vector>

namespace korva {

struct ObjectFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Lays the objects out into one ProgramImage. On failure returns false and sets `error` to a clear
// one-line message naming the object file and what is wrong (e.g. "foo.o: relocation type 10 in .text is not
// supported").
bool buildProgramImage(const std::vector<ObjectFile> &objects, std::vector<uint8_t> &image, std::string &error);

} // namespace korva
