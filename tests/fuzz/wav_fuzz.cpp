// Fuzzing of the WAV reader of LoadSound with libFuzzer. Each input is read twice, from memory and
// from a file (the file source reads through a buffer and seeks past what it skips): both must
// give the same answer and the same samples. Samples accepted are converted to the output's usual
// format and to the smallest one (every conversion step), when the result stays within 64 MB, and
// must come out in that format, converted ones in whole frames. It starts from seeds of both sizes and channel
// counts, with chunks before, between and after the usual ones, made here.
#include "runtime/audio/wave.h"
#include "tests/fuzz/scratch.h"
#include "tests/support/wav_file.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A chunk of `body`, its size stated as it is.
std::string chunk(const char *id, const std::string &body) {
    std::string c(id, 4);
    wavfile::put32(c, static_cast<uint32_t>(body.size()));
    return c + body;
}

std::string samples(size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i)
        s += static_cast<char>(i * 37 + 11);
    return s;
}

bool sameFormat(const wave::Format &a, const wave::Format &b) {
    return a.rate == b.rate && a.bits == b.bits && a.channels == b.channels;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    if (!fuzz::makeScratch("wav-fuzz"))
        return 0;
    // Usual files of each size and channel count, one with the data before the format and a list
    // chunk of odd size between, one with a longer format chunk and a chunk after the data.
    std::string plain16 = wavfile::wavFile(16, 2, 44100, samples(64));
    std::string plain8 = wavfile::wavFile(8, 1, 22050, samples(33));
    std::string fmt16;
    wavfile::put16(fmt16, 1);
    wavfile::put16(fmt16, 1);
    wavfile::put32(fmt16, 11025);
    wavfile::put32(fmt16, 22050);
    wavfile::put16(fmt16, 2);
    wavfile::put16(fmt16, 16);
    std::string reordered = "WAVE" + chunk("data", samples(40)) + chunk("LIST", "odd") + chunk("fmt ", fmt16);
    std::string longer =
        "WAVE" + chunk("fmt ", fmt16 + std::string("\0\0", 2)) + chunk("data", samples(20)) + chunk("cue ", samples(8));
    std::string truncated = plain16.substr(0, plain16.size() - 10);
    const std::string seeds[] = {plain16, plain8, "RIFF" + std::string(4, '\0') + reordered,
                                 "RIFF" + std::string(4, '\0') + longer, truncated};
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(seeds); ++i) {
        paths.push_back(fuzz::scratch() + "/seed" + std::to_string(i + 1) + ".wav");
        fuzz::writeFile(paths.back(), seeds[i].data(), seeds[i].size());
    }
    fuzz::addSeedInputs(argc, argv, paths);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (fuzz::scratch().empty())
        return 0;
    wave::Samples fromMemory, fromFile;
    wave::ReadResult read = wave::readBytes(data, size, fromMemory);
    const std::string path = fuzz::scratch() + "/sound.wav";
    fuzz::writeFile(path, data, size);
    wave::ReadResult readAgain = wave::readFile(path, fromFile);
    unlink(path.c_str());
    if (read != readAgain)
        std::abort();
    if (read != wave::ReadResult::Loaded)
        return 0;
    const wave::Format f = fromMemory.format;
    if (!sameFormat(f, fromFile.format) || fromMemory.bytes != fromFile.bytes)
        std::abort();
    if ((f.bits != 8 && f.bits != 16) || (f.channels != 1 && f.channels != 2) || f.rate <= 0 ||
        fromMemory.bytes.size() > size)
        std::abort();

    // Samples of the source once widened to 16-bit stereo (odd when a stereo source ends inside a
    // frame), its frames, and what each target would hold.
    const size_t stream = fromMemory.bytes.size() / static_cast<size_t>(f.bits / 8) * static_cast<size_t>(2 / f.channels);
    const size_t frames = stream / 2;
    for (const wave::Format &to : {wave::Format{44100, 16, 2}, wave::Format{22050, 8, 1}}) {
        const size_t frameBytes = static_cast<size_t>(to.bits / 8 * to.channels);
        if (static_cast<double>(to.rate) / f.rate * static_cast<double>(frames) * frameBytes > 64.0 * 1024 * 1024)
            continue;
        wave::Samples converted = fromMemory;
        try {
            wave::convert(converted, to);
        } catch (const std::bad_alloc &) {
            continue;
        }
        if (!sameFormat(converted.format, to))
            std::abort();
        // Samples in the target's format are kept as they are (a data chunk may end inside a frame).
        // Converted at the same rate, each source frame gives one frame, and a stereo source that
        // ends inside a frame keeps its last sample when the target is stereo too; resampled, the
        // result is whole frames.
        if (sameFormat(f, to)) {
            if (converted.bytes != fromMemory.bytes)
                std::abort();
        } else if (f.rate == to.rate) {
            const size_t samples = to.channels == 2 ? stream : stream / 2;
            if (converted.bytes.size() != samples * static_cast<size_t>(to.bits / 8))
                std::abort();
        } else if (converted.bytes.size() % frameBytes != 0) {
            std::abort();
        }
    }
    return 0;
}
