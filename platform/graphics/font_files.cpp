/*
 * Asks fontconfig for font files in two ways: the best match for a family and style, and a listing
 * of every installed face. Both return a path plus a face index within that file. Every pattern,
 * object set and font set created here is destroyed before the function returns.
 */
#include "font_files.h"

#include <fontconfig/fontconfig.h>

namespace pf {
namespace {

// Checks every family name the pattern holds, in order, ignoring case, because a face can list
// several names.
bool hasFamily(FcPattern *p, const char *family) {
    FcChar8 *value;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &value) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(value, reinterpret_cast<const FcChar8 *>(family)) == 0)
            return true;
    return false;
}

} // namespace

bool findFontFile(const std::string &family, bool bold, bool italic, bool exactFamily, FontFile &out) {
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Configuration rules run first so aliases apply, then the defaults fill whatever is still
    // unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    // The query pattern is freed once matching is done; only `match` is used after this.
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    bool found = false;
    FcChar8 *file;
    // With `exactFamily`, a substitute whose family names all differ from the request counts as
    // not found.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        (!exactFamily || hasFamily(match, family.c_str()))) {
        out.path = reinterpret_cast<const char *>(file);
        // A file holding a single face may not state an index; 0 is taken.
        if (FcPatternGetInteger(match, FC_INDEX, 0, &out.index) != FcResultMatch)
            out.index = 0;
        found = true;
    }
    FcPatternDestroy(match);
    return found;
}

std::vector<FontFile> allScalableFontFiles() {
    std::vector<FontFile> files;
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_SCALABLE, nullptr);
    // An empty pattern lists every face; the object set limits which properties each entry
    // carries.
    FcFontSet *set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8 *file;
            FcBool scalable;
            int index;
            // Only faces that explicitly say they are not scalable are skipped; a face with no
            // such property is kept.
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
                (FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable))
                continue;
            if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) != FcResultMatch)
                index = 0;
            files.push_back({reinterpret_cast<const char *>(file), index});
        }
        FcFontSetDestroy(set);
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return files;
}

} // namespace pf
