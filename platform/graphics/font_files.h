// Font files found through fontconfig: the system's matching of a family and style, and the list
// of every scalable face. The one place that asks fontconfig.
#pragma once

#include <string>
#include <vector>

namespace pf {

// A font file and the index of the face in it.
struct FontFile {
    std::string path;
    int index = 0;
};

// The file the system's matching gives for a scalable face of `family` in a style; with
// `exactFamily`, only a face of that family counts (not a substitute). False when there is none.
bool findFontFile(const std::string &family, bool bold, bool italic, bool exactFamily, FontFile &out);

// Every scalable face the system knows.
std::vector<FontFile> allScalableFontFiles();

} // namespace pf
