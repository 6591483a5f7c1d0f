// The sample mixer's cost per second of output with 1, 8 and 32 playing sounds (core_share: seconds
// of one core per second of sound), and loading a 10 MB WAV file with its conversion to 44100 Hz
// 16-bit stereo, as LoadSound does it.
#include "platform/audio/audio.h"
#include "runtime/audio/wave.h"
#include "tests/support/wav_file.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr int BLOCK = 1024; // frames the device asks for at a time

// `count` looping sounds of one second; `pitched` sets every other one off the output rate, so that
// it goes through the interpolating path; `quiet` sets a volume and pan on each.
void mixer(benchmark::State &state, bool pitched, bool quiet) {
    pf::useMixerWithoutDevice(RATE);
    int count = static_cast<int>(state.range(0));
    std::vector<int16_t> tone(2 * RATE);
    for (int i = 0; i < RATE; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(i * 0.0628));
    std::vector<pf::SoundBuffer *> sounds;
    for (int i = 0; i < count; ++i) {
        pf::SoundBuffer *b = *pf::createBuffer(tone.size() * 2);
        std::memcpy(pf::bufferBytes(b), tone.data(), tone.size() * 2);
        if (pitched && i % 2)
            pf::setBufferFrequency(b, 30000 + 100 * i);
        if (quiet) {
            pf::setBufferVolume(b, -300 * (i % 7));
            pf::setBufferPan(b, 1000 * (i % 5) - 2000);
        }
        pf::setBufferPosition(b, static_cast<size_t>(4 * (i * 997 % RATE)));
        pf::playBuffer(b, true);
        sounds.push_back(b);
    }
    std::vector<int16_t> out(2 * BLOCK);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0);
        pf::mixInto(out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK / RATE,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (pf::SoundBuffer *b : sounds)
        pf::freeBuffer(b);
}

void BM_MixAtOwnRate(benchmark::State &state) {
    mixer(state, false, false);
}
void BM_MixWithVolumePan(benchmark::State &state) {
    mixer(state, false, true);
}
void BM_MixHalfPitched(benchmark::State &state) {
    mixer(state, true, true);
}
BENCHMARK(BM_MixAtOwnRate)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_MixWithVolumePan)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_MixHalfPitched)->Arg(1)->Arg(8)->Arg(32);

// A 10 MB WAV file in a temporary directory.
std::string tenMegabyteWav(int bits, int channels, int rate) {
    const uint32_t bytes = 10u << 20;
    std::string data(bytes, '\0');
    for (uint32_t i = 0; i < bytes; ++i)
        data[i] = static_cast<char>((i * 7) & 0xFF);
    std::string file = wavfile::wavFile(bits, channels, rate, data);
    char name[] = "/tmp/korva-bench-wav-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()))
        std::abort();
    close(fd);
    return name;
}

// Reading, and the conversion straight into a buffer of the converted length, as LoadSound does.
void loadSound(benchmark::State &state, int bits, int channels, int rate) {
    std::string path = tenMegabyteWav(bits, channels, rate);
    const wave::Format primary{44100, 16, 2};
    size_t produced = 0;
    for (auto _ : state) {
        wave::Samples s;
        if (wave::readFile(path, s) != wave::ReadResult::Loaded)
            state.SkipWithError("not loaded");
        produced = wave::convertedSize(s, primary);
        pf::SoundBuffer *b = *pf::createBuffer(produced);
        wave::convertInto(s, primary, pf::bufferBytes(b));
        pf::freeBuffer(b);
    }
    state.counters["output_MB"] = static_cast<double>(produced) / (1 << 20);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (10 << 20));
    unlink(path.c_str());
}

void BM_LoadSound10MB_Stereo16At44100(benchmark::State &state) {
    loadSound(state, 16, 2, 44100);
}
void BM_LoadSound10MB_Mono16At22050(benchmark::State &state) {
    loadSound(state, 16, 1, 22050);
}
void BM_LoadSound10MB_Mono8At22050(benchmark::State &state) {
    loadSound(state, 8, 1, 22050);
}
BENCHMARK(BM_LoadSound10MB_Stereo16At44100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSound10MB_Mono16At22050)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSound10MB_Mono8At22050)->Unit(benchmark::kMillisecond);

} // namespace
