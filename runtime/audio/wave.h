// WAV files: the reader of LoadSound and the conversion of their samples to the output format.
#pragma once

#include "platform/audio/audio.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wave {

// Samples per second, bits per sample and channels: the output's own description.
using Format = pf::AudioFormat;

struct Samples {
    Format format;
    std::vector<uint8_t> bytes;
};

enum class ReadResult {
    Loaded,
    Refused,  // cannot be opened, or not an accepted WAV file
    TooLarge, // more sample memory than can be had
};

// Reads a RIFF/WAVE PCM file (8 or 16 bits, 1 or 2 channels, a rate above 0). The file name goes
// through the path resolver.
ReadResult readFile(const std::string &name, Samples &out);
// The same over bytes in memory (tests, fuzzing).
ReadResult readBytes(const uint8_t *bytes, size_t size, Samples &out);

// Converts samples to `to` step by step: 8 to 16 bits, mono to stereo, the rate (linear
// interpolation in single precision), stereo to mono, 16 to 8 bits. Throws std::bad_alloc when
// memory runs out.
void convert(Samples &samples, const Format &to);

// The same in two parts, for a destination of its own (a sound's buffer): the byte length of the
// converted samples (throws std::bad_alloc when it is more than a sound may hold), and the
// conversion into `out`, which holds that many bytes.
size_t convertedSize(const Samples &samples, const Format &to);
void convertInto(const Samples &samples, const Format &to, uint8_t *out);

} // namespace wave
