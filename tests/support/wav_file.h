// PCM WAV files made in memory, for the sound tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace wavfile {

inline void put16(std::string &s, int v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

inline void put32(std::string &s, uint32_t v) {
    put16(s, static_cast<int>(v & 0xFFFF));
    put16(s, static_cast<int>(v >> 16));
}

// A PCM WAV file of the given sample bytes.
inline std::string wavFile(int bits, int channels, int rate, const std::string &data) {
    std::string fmt;
    put16(fmt, 1);
    put16(fmt, channels);
    put32(fmt, static_cast<uint32_t>(rate));
    put32(fmt, static_cast<uint32_t>(rate * channels * bits / 8));
    put16(fmt, channels * bits / 8);
    put16(fmt, bits);
    std::string body = "WAVEfmt ";
    put32(body, 16);
    body += fmt + "data";
    put32(body, static_cast<uint32_t>(data.size()));
    body += data;
    std::string file = "RIFF";
    put32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

} // namespace wavfile
