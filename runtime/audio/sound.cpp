// Sound samples: the audio device's open and close steps, the sound hook, and the commands that
// load WAV files into sample buffers and play them.
#include "runtime/audio/audio.h"
#include "runtime/audio/wave.h"
#include "runtime/core/runtime.h"
#include "runtime/core/symbols.h"
#include "runtime/lang/strings.h"

#include "platform/audio/audio.h"
#include "platform/window/window.h"

#include <cstring>
#include <new>
#include <unordered_set>

namespace {

// A loaded sound. The program holds its address as the handle.
struct Sound {
    int32_t looping = 0;
    int32_t length = 0; // bytes of samples in the output format
    pf::SoundBuffer *buffer = nullptr;
    Sound *prev = nullptr, *next = nullptr; // the sound list, oldest first
};

bool audioOn = false;
wave::Format primary;
Sound *oldest = nullptr, *newest = nullptr;
int soundCount = 0;
// The live sounds, so that a handle is checked without reading through it.
std::unordered_set<const Sound *> live;

void append(Sound *s) {
    live.insert(s);
    s->prev = newest;
    s->next = nullptr;
    (newest ? newest->next : oldest) = s;
    newest = s;
    ++soundCount;
}

void destroy(Sound *s) {
    pf::freeBuffer(s->buffer);
    live.erase(s);
    (s->prev ? s->prev->next : oldest) = s->next;
    (s->next ? s->next->prev : newest) = s->prev;
    --soundCount;
    delete s;
}

[[noreturn]] void soundFailure(int32_t code) {
    runtimeError("DirectSound Error (" + std::to_string(static_cast<uint32_t>(code) & 0xFFFF) + ")");
}

// Out of memory, as the device reports it.
constexpr int32_t OUT_OF_MEMORY = static_cast<int32_t>(0x8007000E);

// The sound a handle names. A handle that names no live sound (0, freed, or never a sound) ends
// the program with a runtime error instead of reaching memory that is not a sound.
Sound *checked(int32_t handle) {
    auto *s = reinterpret_cast<Sound *>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
    if (!live.count(s))
        runtimeError("Not a valid sound");
    return s;
}

// ---- open, close, hook ----

// Music plays whether or not audio is on (without an output, silently for its length): its state
// starts afresh and is closed with the device either way.
bool openSound() {
    primary = wave::Format{44100, 16, 2};
    audioOn = false;
    pf::AudioFormat granted;
    switch (pf::openAudio(pf::AudioFormat{44100, 16, 2}, granted)) {
    case pf::AudioOpen::Opened:
        primary = granted;
        audioOn = true;
        while (newest)
            destroy(newest);
        break;
    case pf::AudioOpen::NoDevice:
        break;
    case pf::AudioOpen::OpenFailed:
        pf::messageBox("Error opening DirectSound", "DirectSound Error", pf::BOX_OWNED);
        break;
    }
    music::reset();
    return true;
}

void closeSound() {
    music::close();
    if (audioOn)
        while (newest)
            destroy(newest);
    pf::closeAudio();
    audioOn = false;
}

void soundHook(const KvMessage &message) {
    music::notify(message);
}

// ---- commands ----

int32_t loadSound(RtString *wavfile) {
    std::string name = takeText(wavfile);
    if (!audioOn)
        return 0;
    wave::Samples samples;
    if (wave::readFile(name, samples) != wave::ReadResult::Loaded)
        return 0;
    // Converted straight into the buffer.
    size_t length;
    try {
        length = wave::convertedSize(samples, primary);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    pf::SoundBuffer *buffer = pf::createBuffer(length);
    if (!buffer)
        return 0;
    wave::convertInto(samples, primary, pf::bufferBytes(buffer));
    auto *s = new Sound;
    s->length = static_cast<int32_t>(length);
    s->buffer = buffer;
    append(s);
    return handleOf(s);
}

int32_t copySound(int32_t sound) {
    if (!audioOn)
        return 0;
    Sound *source = checked(sound);
    pf::SoundBuffer *buffer = pf::duplicateBuffer(source->buffer);
    if (!buffer) {
        buffer = pf::createBuffer(static_cast<size_t>(source->length));
        if (!buffer)
            soundFailure(OUT_OF_MEMORY);
        std::memcpy(pf::bufferBytes(buffer), pf::bufferBytes(source->buffer), static_cast<size_t>(source->length));
    }
    auto *s = new Sound;
    s->length = source->length;
    s->buffer = buffer;
    append(s);
    return handleOf(s);
}

void freeSound(int32_t sound) {
    if (!audioOn || sound == 0)
        return;
    destroy(checked(sound));
}

void playSound(int32_t sound) {
    if (!audioOn)
        return;
    Sound *s = checked(sound);
    pf::stopBuffer(s->buffer);
    pf::setBufferPosition(s->buffer, 0);
    s->looping = 0;
    pf::playBuffer(s->buffer, false);
}

void loopSound(int32_t sound) {
    if (!audioOn)
        return;
    Sound *s = checked(sound);
    pf::stopBuffer(s->buffer);
    pf::setBufferPosition(s->buffer, 0);
    s->looping = 1;
    pf::playBuffer(s->buffer, true);
}

void stopSound(int32_t sound) {
    if (!audioOn)
        return;
    Sound *s = checked(sound);
    pf::stopBuffer(s->buffer);
    pf::setBufferPosition(s->buffer, 0);
}

void pauseSound(int32_t sound) {
    if (!audioOn)
        return;
    pf::stopBuffer(checked(sound)->buffer);
}

void resumeSound(int32_t sound) {
    if (!audioOn)
        return;
    Sound *s = checked(sound);
    pf::playBuffer(s->buffer, s->looping == 1);
}

// (1 - volume) x -10000 hundredths of a decibel and pan x 10000, in single precision and cut
// toward zero; the device keeps its setting when the value is out of its range.
__attribute__((target("sse2,fpmath=sse"))) int32_t attenuationOf(float volume) {
    return static_cast<int32_t>((1.0f - volume) * -10000.0f);
}

__attribute__((target("sse2,fpmath=sse"))) int32_t panOf(float pan) {
    return static_cast<int32_t>(pan * 10000.0f);
}

void soundVolume(int32_t sound, float volume) {
    if (!audioOn)
        return;
    pf::setBufferVolume(checked(sound)->buffer, attenuationOf(volume));
}

void soundPan(int32_t sound, float pan) {
    if (!audioOn)
        return;
    pf::setBufferPan(checked(sound)->buffer, panOf(pan));
}

void soundPitch(int32_t sound, int32_t hertz) {
    if (!audioOn)
        return;
    pf::setBufferFrequency(checked(sound)->buffer, hertz);
}

int32_t soundPlaying(int32_t sound) {
    if (!audioOn)
        return 0;
    return pf::bufferPlaying(checked(sound)->buffer) ? 1 : 0;
}

void registerCommands() {
    KV_REGISTER("%LoadSound$wavfile", loadSound);
    KV_REGISTER("%CopySound%sound", copySound);
    KV_REGISTER("FreeSound%sound", freeSound);
    KV_REGISTER("PlaySound%sound", playSound);
    KV_REGISTER("LoopSound%sound", loopSound);
    KV_REGISTER("StopSound%sound", stopSound);
    KV_REGISTER("PauseSound%sound", pauseSound);
    KV_REGISTER("ResumeSound%sound", resumeSound);
    KV_REGISTER("SoundVolume%sound#volume", soundVolume);
    KV_REGISTER("SoundPan%sound#pan", soundPan);
    KV_REGISTER("SoundPitch%sound%hertz", soundPitch);
    KV_REGISTER("%SoundPlaying%sound", soundPlaying);
}

} // namespace

extern const Module soundModule = {"sound samples", registerCommands, openSound, closeSound, soundHook};
