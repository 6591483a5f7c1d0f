// The audio output over SDL2_mixer, and the sample mixer that runs inside its stream.
#include "audio.h"

#include "device.h"

#include "../system/cpu.h"
#include "../system/library_messages.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace pf {

// Sample memory, shared by a buffer and its duplicates. Only the program's thread counts the
// references; the mixer reads the frames only while a buffer over them is in the playing list.
struct SampleMemory {
    int16_t *frames = nullptr; // left, right
    size_t bytes = 0;
    int references = 1;
};

struct SoundBuffer {
    SampleMemory *memory;
    uint32_t frameCount;
    // Guarded by mixLock: the mixer reads and advances these.
    uint64_t position = 0;                       // in frames, 32.32 fixed point
    uint64_t step = uint64_t(1) << 32;           // frames of the buffer per output frame, 32.32
    int32_t gainLeft = 65536, gainRight = 65536; // 16.16
    bool looping = false;
    bool playing = false;
    SoundBuffer *prev = nullptr, *next = nullptr; // in the playing list while playing
    // The program's settings, kept to recompute the gains and the step.
    int32_t volume = 0, pan = 0, hertz = 0;
};

namespace {

bool deviceOpen = false; // the output, for samples and music
bool silentOpen = false; // the stand-in for a missing output, for music alone
int rate = 44100;        // of the output, frames per second

// Guards the playing list and every buffer's mixing state. The program's thread holds it for a
// few field updates; the mixer for one block of output.
std::mutex mixLock;
SoundBuffer *playingHead = nullptr;

// Mixing room: 32-bit sums of one block of output.
constexpr int BLOCK_FRAMES = 2048;
alignas(16) int32_t sums[BLOCK_FRAMES * 2];

void link(SoundBuffer *b) {
    if (b->playing)
        return;
    b->playing = true;
    b->prev = nullptr;
    b->next = playingHead;
    if (playingHead)
        playingHead->prev = b;
    playingHead = b;
}

void unlink(SoundBuffer *b) {
    if (!b->playing)
        return;
    b->playing = false;
    if (b->prev)
        b->prev->next = b->next;
    else
        playingHead = b->next;
    if (b->next)
        b->next->prev = b->prev;
    b->prev = b->next = nullptr;
}

// 10^(hundredths / 2000) in 16.16; -10000 and below is silence.
int32_t gainOf(int32_t hundredths) {
    if (hundredths <= -10000)
        return 0;
    if (hundredths >= 0)
        return 65536;
    DoublePrecision precise;
    return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, hundredths / 2000.0)));
}

void updateGains(SoundBuffer *b) {
    int32_t left = gainOf(b->volume - (b->pan > 0 ? b->pan : 0));
    int32_t right = gainOf(b->volume - (b->pan < 0 ? -b->pan : 0));
    std::lock_guard<std::mutex> hold(mixLock);
    b->gainLeft = left;
    b->gainRight = right;
}

uint64_t stepOf(int32_t hertz) {
    return (static_cast<uint64_t>(hertz) << 32) / static_cast<uint64_t>(rate);
}

// Adds frames [first, first + count) of a buffer at its own rate, scaled by 16.16 gains below
// 65536 (or exactly 65536 for both), four frames at a time.
void addFramesAtRate(const int16_t *frames, int32_t *out, int count, int32_t gl, int32_t gr) {
    int i = 0;
    if (gl == 65536 && gr == 65536) {
        for (; i + 4 <= count; i += 4) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frames + 2 * i));
            __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
            __m128i *o = reinterpret_cast<__m128i *>(out + 2 * i);
            _mm_storeu_si128(o, _mm_add_epi32(_mm_loadu_si128(o), lo));
            _mm_storeu_si128(o + 1, _mm_add_epi32(_mm_loadu_si128(o + 1), hi));
        }
        for (; i < count; ++i) {
            out[2 * i] += frames[2 * i];
            out[2 * i + 1] += frames[2 * i + 1];
        }
        return;
    }
    // A sample times a gain below 65536: each sample paired with itself and the gain split in
    // two halves of at most 32767, so that one multiply-add gives the exact product.
    int16_t la = static_cast<int16_t>(gl / 2), lb = static_cast<int16_t>(gl - gl / 2);
    int16_t ra = static_cast<int16_t>(gr / 2), rb = static_cast<int16_t>(gr - gr / 2);
    __m128i g = _mm_setr_epi16(la, lb, ra, rb, la, lb, ra, rb);
    for (; i + 4 <= count; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frames + 2 * i));
        __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, v), g), 16);
        __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(v, v), g), 16);
        __m128i *o = reinterpret_cast<__m128i *>(out + 2 * i);
        _mm_storeu_si128(o, _mm_add_epi32(_mm_loadu_si128(o), lo));
        _mm_storeu_si128(o + 1, _mm_add_epi32(_mm_loadu_si128(o + 1), hi));
    }
    for (; i < count; ++i) {
        out[2 * i] += (frames[2 * i] * gl) >> 16;
        out[2 * i + 1] += (frames[2 * i + 1] * gr) >> 16;
    }
}

// Adds `count` output frames of one buffer to `out`; false when a one-shot play reached its end.
bool mixBuffer(SoundBuffer *b, int32_t *out, int count) {
    const uint32_t n = b->frameCount;
    const uint64_t end = static_cast<uint64_t>(n) << 32;
    if (n == 0)
        return false;
    const int16_t *s = b->memory->frames;
    int32_t gl = b->gainLeft, gr = b->gainRight;
    // The SSE2 path takes gains of 65536 only for both sides at once.
    if (gl != 65536 || gr != 65536) {
        gl = std::min(gl, 65534);
        gr = std::min(gr, 65534);
    }
    uint64_t pos = b->position;
    int i = 0;
    while (i < count) {
        if (pos >= end) {
            if (!b->looping) {
                b->position = 0;
                return false;
            }
            pos %= end;
        }
        uint32_t k = static_cast<uint32_t>(pos >> 32);
        if (b->step == (uint64_t(1) << 32) && static_cast<uint32_t>(pos) == 0) {
            // At the buffer's own rate on a whole frame: no interpolation.
            int run = static_cast<int>(std::min<uint64_t>(count - i, n - k));
            addFramesAtRate(s + 2 * k, out + 2 * i, run, gl, gr);
            i += run;
            pos += static_cast<uint64_t>(run) << 32;
            continue;
        }
        // Linear interpolation between frame k and the next one (the first again when looping,
        // frame k itself at the end of a one-shot play).
        for (; i < count && pos < end; ++i, pos += b->step) {
            k = static_cast<uint32_t>(pos >> 32);
            uint32_t k2 = k + 1 < n ? k + 1 : (b->looping ? 0 : k);
            int32_t f = static_cast<int32_t>(static_cast<uint32_t>(pos) >> 17); // 0..32767
            int32_t l0 = s[2 * k], r0 = s[2 * k + 1];
            int32_t l = l0 + (((s[2 * k2] - l0) * f) >> 15);
            int32_t r = r0 + (((s[2 * k2 + 1] - r0) * f) >> 15);
            out[2 * i] += gl == 65536 ? l : (l * gl) >> 16;
            out[2 * i + 1] += gr == 65536 ? r : (r * gr) >> 16;
        }
    }
    b->position = pos;
    return true;
}

void mixBlock(int16_t *stream, int frames) {
    const int samples = frames * 2;
    const int whole = samples & ~7;
    // Start from what the stream holds (the music), in 32 bits.
    for (int i = 0; i < whole; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(stream + i));
        _mm_store_si128(reinterpret_cast<__m128i *>(sums + i), _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
        _mm_store_si128(reinterpret_cast<__m128i *>(sums + i + 4), _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
    }
    for (int i = whole; i < samples; ++i)
        sums[i] = stream[i];
    SoundBuffer *b = playingHead;
    while (b) {
        SoundBuffer *next = b->next;
        if (!mixBuffer(b, sums, frames))
            unlink(b);
        b = next;
    }
    // Back to 16 bits, saturating.
    for (int i = 0; i < whole; i += 8) {
        __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i *>(sums + i));
        __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i *>(sums + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(stream + i), _mm_packs_epi32(lo, hi));
    }
    for (int i = whole; i < samples; ++i)
        stream[i] = static_cast<int16_t>(std::clamp(sums[i], -32768, 32767));
}

void SDLCALL postMix(void *, Uint8 *stream, int len) {
    mixInto(reinterpret_cast<int16_t *>(stream), len / 4);
}

} // namespace

void mixInto(int16_t *stream, int frames) {
    std::lock_guard<std::mutex> hold(mixLock);
    while (playingHead && frames > 0) {
        int n = std::min(frames, BLOCK_FRAMES);
        mixBlock(stream, n);
        stream += 2 * n;
        frames -= n;
    }
}

void useMixerWithoutDevice(int hertz) {
    if (hertz > 0)
        rate = hertz;
}

namespace {

// Starts SDL's audio and opens the mixer's output on it: 16-bit stereo at `rate`.
Status openMixer(int rate) {
    // SDL counts its subsystems: the runtime quits audio only as often as it started it (a host
    // may use audio of its own).
    quietLibraryMessages();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return Status::NotFound;
    if (SDL_GetCurrentAudioDriver() == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Status::NotFound;
    }
    // The mixer works on 16-bit stereo; SDL converts to whatever the hardware takes. A default
    // device that cannot be opened is no device at all.
    if (Mix_OpenAudioDevice(rate, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Status::NotFound;
    }
    // An output that opened but does not give the format asked for cannot be mixed into.
    int hertz = 0, channels = 0;
    Uint16 format = 0;
    if (Mix_QuerySpec(&hertz, &format, &channels) == 0 || format != AUDIO_S16SYS || channels != 2 || hertz <= 0) {
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Status::Unsupported;
    }
    return Status::Ok;
}

// Music plays whether or not there is sound: without an output it plays on SDL's dummy driver,
// which takes the mixed blocks at the output's pace and drops them, so that a piece lasts as long
// as it would sound and its end is told the same way.
void openSilentOutput(int rate) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    bool opened = openMixer(rate) == Status::Ok;
    // Back to the environment's choice for the next run.
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!opened)
        return;
    Mix_AllocateChannels(0);
    musicDeviceOpened();
    silentOpen = true;
}

} // namespace

Result<AudioFormat> openAudio(const AudioFormat &wanted) {
    closeAudio();
    Status opened = openMixer(wanted.rate);
    if (opened != Status::Ok) {
        openSilentOutput(wanted.rate);
        return opened;
    }
    int hertz = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&hertz, &format, &channels);
    AudioFormat granted{hertz, SDL_AUDIO_BITSIZE(format), channels};
    rate = hertz;
    Mix_AllocateChannels(0);
    Mix_SetPostMix(postMix, nullptr);
    musicDeviceOpened();
    deviceOpen = true;
    return granted;
}

void closeAudio() {
    if (!deviceOpen && !silentOpen)
        return;
    musicDeviceClosing();
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceOpen = silentOpen = false;
    std::lock_guard<std::mutex> hold(mixLock);
    while (playingHead)
        unlink(playingHead);
}

bool audioOpen() {
    return deviceOpen;
}

bool musicOutputOpen() {
    return deviceOpen || silentOpen;
}

Result<SoundBuffer *> createBuffer(size_t bytes) {
    auto *memory = new (std::nothrow) SampleMemory;
    if (!memory)
        return Status::OutOfMemory;
    // Whole frames plus room for a partial one; zeroed, so that nothing unwritten plays as noise.
    size_t samples = (bytes + 3) / 4 * 2;
    memory->frames = new (std::nothrow) int16_t[samples == 0 ? 2 : samples]();
    if (!memory->frames) {
        delete memory;
        return Status::OutOfMemory;
    }
    memory->bytes = bytes;
    auto *b = new (std::nothrow) SoundBuffer{memory, static_cast<uint32_t>(bytes / 4)};
    if (!b) {
        delete[] memory->frames;
        delete memory;
        return Status::OutOfMemory;
    }
    b->hertz = rate;
    return b;
}

uint8_t *bufferBytes(SoundBuffer *buffer) {
    return reinterpret_cast<uint8_t *>(buffer->memory->frames);
}

size_t bufferLength(const SoundBuffer *buffer) {
    return buffer->memory->bytes;
}

Result<SoundBuffer *> duplicateBuffer(SoundBuffer *source) {
    auto *b = new (std::nothrow) SoundBuffer{source->memory, source->frameCount};
    if (!b)
        return Status::OutOfMemory;
    b->hertz = rate;
    ++source->memory->references;
    return b;
}

void freeBuffer(SoundBuffer *buffer) {
    if (!buffer)
        return;
    {
        // Once out of the playing list (under the lock), the mixer cannot reach it any more.
        std::lock_guard<std::mutex> hold(mixLock);
        unlink(buffer);
    }
    if (--buffer->memory->references == 0) {
        delete[] buffer->memory->frames;
        delete buffer->memory;
    }
    delete buffer;
}

void playBuffer(SoundBuffer *buffer, bool looping) {
    std::lock_guard<std::mutex> hold(mixLock);
    buffer->looping = looping;
    if (buffer->frameCount > 0)
        link(buffer);
}

void stopBuffer(SoundBuffer *buffer) {
    std::lock_guard<std::mutex> hold(mixLock);
    unlink(buffer);
}

void setBufferPosition(SoundBuffer *buffer, size_t byte) {
    std::lock_guard<std::mutex> hold(mixLock);
    uint64_t frame = std::min<uint64_t>(byte / 4, buffer->frameCount);
    buffer->position = frame << 32;
}

size_t bufferPosition(SoundBuffer *buffer) {
    std::lock_guard<std::mutex> hold(mixLock);
    return static_cast<size_t>(buffer->position >> 32) * 4;
}

bool bufferPlaying(SoundBuffer *buffer) {
    std::lock_guard<std::mutex> hold(mixLock);
    return buffer->playing;
}

bool setBufferVolume(SoundBuffer *buffer, int32_t volume) {
    if (volume < -10000 || volume > 0)
        return false;
    buffer->volume = volume;
    updateGains(buffer);
    return true;
}

bool setBufferPan(SoundBuffer *buffer, int32_t pan) {
    if (pan < -10000 || pan > 10000)
        return false;
    buffer->pan = pan;
    updateGains(buffer);
    return true;
}

bool setBufferFrequency(SoundBuffer *buffer, int32_t hertz) {
    if (hertz == 0)
        hertz = rate;
    if (hertz < 100 || hertz > 100000)
        return false;
    buffer->hertz = hertz;
    uint64_t step = stepOf(hertz);
    std::lock_guard<std::mutex> hold(mixLock);
    buffer->step = step;
    return true;
}

} // namespace pf
