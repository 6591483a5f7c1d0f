// Fuzzes the reader of Windows executables: every input is tried as a file of its own and as
// byte patches on a well-formed executable (so that the fuzzer reaches the resource tree quickly).
// Refusals are fine; reading outside the file, crashing or hanging is not.
#include "tests/tools/pe_writer.h"
#include "tools/peimage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t> &wellFormed() {
    static const std::vector<uint8_t> file = [] {
        pe::Resource icon, program;
        icon.type = 3;
        icon.languages = {{1, 2, 3}};
        program.languages = {{10, 20, 30, 40}, {50, 60}};
        return pe::makeExecutable({icon, program});
    }();
    return file;
}

void tryFile(const std::vector<uint8_t> &file) {
    std::vector<uint8_t> image;
    std::string error;
    korva::isWindowsExecutable(file);
    korva::extractProgram(file, image, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tryFile(std::vector<uint8_t>(data, data + size));
    // Patches of four bytes at a 16-bit offset each; an odd byte left over cuts the file short.
    std::vector<uint8_t> file = wellFormed();
    size_t i = 0;
    for (; i + 6 <= size; i += 6) {
        size_t at = (data[i] | data[i + 1] << 8) % file.size();
        for (size_t k = 0; k < 4 && at + k < file.size(); ++k)
            file[at + k] = data[i + 2 + k];
    }
    if (i < size)
        file.resize(file.size() * data[i] / 255);
    tryFile(file);
    return 0;
}
