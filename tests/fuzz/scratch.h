// What the fuzz targets that read files share: a scratch folder of their own, emptied and removed
// when the fuzzer exits, files written into it, and seed files made there handed to libFuzzer by
// name (-seed_inputs), beside whatever corpus folder the caller gives.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// The scratch folder, "" until makeScratch has made it.
inline std::string &scratch() {
    static std::string dir;
    return dir;
}

inline void removeScratch() {
    const std::string &dir = scratch();
    if (dir.empty())
        return;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

// Makes the scratch folder /tmp/korva-NAME-XXXXXX, removed at exit. False when it cannot.
inline bool makeScratch(const char *name) {
    std::string pattern = std::string("/tmp/korva-") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return false;
    scratch() = pattern;
    std::atexit(removeScratch);
    return true;
}

inline void writeFile(const std::string &path, const void *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Adds -seed_inputs=PATH,PATH... to libFuzzer's arguments (from LLVMFuzzerInitialize).
inline void addSeedInputs(int *argc, char ***argv, const std::vector<std::string> &paths) {
    static std::string flag = "-seed_inputs=";
    for (const std::string &path : paths)
        flag += (flag.back() == '=' ? "" : ",") + path;
    static std::vector<char *> args(*argv, *argv + *argc);
    args.push_back(flag.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
}

} // namespace fuzz
