// Taking the program out of Windows executables: where it is found, and the files that are
// refused with a reason instead of read outside their bytes or walked forever.
#include "tests/tools/pe_writer.h"
#include "tools/peimage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::vector<uint8_t> PROGRAM{1, 2, 3, 4, 5, 6, 7};
const std::vector<uint8_t> OTHER{9, 9, 9};

std::string extracted(const std::vector<uint8_t> &file) {
    std::vector<uint8_t> image;
    std::string error;
    if (!korva::extractProgram(file, image, error))
        return "refused: " + error;
    return std::string(image.begin(), image.end());
}

const std::string FOUND(PROGRAM.begin(), PROGRAM.end());

pe::Resource program(std::vector<std::vector<uint8_t>> languages = {PROGRAM}) {
    pe::Resource r;
    r.languages = std::move(languages);
    return r;
}

TEST(WindowsExecutables, TheProgramIsResource1111OfTypeRcdataInItsFirstLanguage) {
    pe::Resource icon = program({OTHER});
    icon.type = 3;
    pe::Resource otherId = program({OTHER});
    otherId.id = 1112;
    pe::Resource named = program({OTHER});
    named.name = "1111";
    pe::Resource second = program();
    second.inSecondSection = true;
    struct Case {
        const char *what;
        std::vector<pe::Resource> resources;
        std::string expected;
    } cases[] = {
        {"alone", {program()}, FOUND},
        {"among others", {icon, otherId, named, program()}, FOUND},
        {"two languages", {program({PROGRAM, OTHER})}, FOUND},
        {"bytes in a second section", {second}, FOUND},
        {"another type only", {icon}, "refused: no program inside (no resource 1111 of type RCDATA)"},
        {"another id only", {otherId}, "refused: no program inside (no resource 1111 of type RCDATA)"},
        {"a name, not an id", {named}, "refused: no program inside (no resource 1111 of type RCDATA)"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> file = pe::makeExecutable(c.resources);
        EXPECT_TRUE(korva::isWindowsExecutable(file)) << c.what;
        EXPECT_EQ(extracted(file), c.expected) << c.what;
    }
}

TEST(WindowsExecutables, DamagedFilesAreRefusedWithTheirReason) {
    pe::Layout at;
    const std::vector<uint8_t> good = pe::makeExecutable({program()}, &at);
    // The root's first entry and the data entry of the program, as the writer lays them out.
    const size_t root = at.resourceSection, typeEntry = root + 16;
    struct Case {
        const char *what;
        void (*damage)(std::vector<uint8_t> &, size_t, const pe::Layout &);
        std::string expected;
    } cases[] = {
        {"not MZ", [](std::vector<uint8_t> &f, size_t, const pe::Layout &) { f[0] = 'X'; },
         "refused: not a Windows executable"},
        {"PE header past the end", [](std::vector<uint8_t> &f, size_t, const pe::Layout &) { pe::put32(f, 0x3C, 0xFFFFFFF0u); },
         "refused: not a Windows executable"},
        {"64-bit machine", [](std::vector<uint8_t> &f, size_t, const pe::Layout &) { pe::put16(f, 0x44, 0x8664); },
         "refused: not a 32-bit Windows executable"},
        {"no resource directory", [](std::vector<uint8_t> &f, size_t, const pe::Layout &l) { pe::put32(f, l.directoryEntry, 0); },
         "refused: no program inside (the executable has no resources)"},
        {"resources outside every section",
         [](std::vector<uint8_t> &f, size_t, const pe::Layout &l) { pe::put32(f, l.directoryEntry, 0x7FFF0000u); },
         "refused: damaged executable: the resources lie outside every section"},
        {"a directory outside its section",
         [](std::vector<uint8_t> &f, size_t entry, const pe::Layout &) { pe::put32(f, entry + 4, 0x80000000u | 0x7FFF0000u); },
         "refused: damaged executable: a resource directory lies outside its section"},
        {"entry count beyond the section",
         [](std::vector<uint8_t> &f, size_t entry, const pe::Layout &) { pe::put16(f, entry - 16 + 14, 0xFFFF); },
         "refused: damaged executable: a resource directory's entries lie outside its section"},
        {"a loop back to the root",
         [](std::vector<uint8_t> &f, size_t entry, const pe::Layout &) {
             // The name's entry (in the type's directory, after the root's one entry) points back
             // at the root: walking on would go round for ever.
             pe::put32(f, entry + 8 + 16 + 4, 0x80000000u);
         },
         "refused: damaged executable: the program resource is a directory, not data"},
        {"program bytes past the end",
         [](std::vector<uint8_t> &f, size_t, const pe::Layout &l) {
             // The data entry is the last thing before the bytes: find it by the program's size.
             for (size_t i = l.resourceSection; i + 8 < f.size(); i += 4)
                 if (pe::get32(f, i + 4) == 7 && pe::get32(f, i) >= pe::RESOURCE_RVA) {
                     pe::put32(f, i + 4, 0x7FFFFFFFu);
                     break;
                 }
         },
         "refused: damaged executable: the program's bytes lie outside every section"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> file = good;
        c.damage(file, typeEntry, at);
        EXPECT_EQ(extracted(file), c.expected) << c.what;
    }
    // A truncated file gives the program while every byte it needs is there, and is refused
    // after that, never read past its end.
    for (size_t n = 0; n < good.size(); n += 7) {
        std::string r = extracted(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(n)));
        EXPECT_TRUE(r == FOUND || r.rfind("refused: ", 0) == 0) << n;
        if (n <= at.resourceSection)
            EXPECT_NE(r, FOUND) << n;
    }
    EXPECT_EQ(extracted(good), FOUND);
    EXPECT_FALSE(korva::isWindowsExecutable(PROGRAM));
}

} // namespace
