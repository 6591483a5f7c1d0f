// Sound samples: the audio device's open and close steps, and the commands that load WAV files
// into sample buffers and play them.
#include "runtime/audio/wave.h"
#include "runtime/core/runtime.h"
#include "runtime/core/symbols.h"
#include "runtime/lang/strings.h"

#include "platform/audio/audio.h"
#include "platform/window/window.h"

#include <cstring>
#include <new>

namespace {

// A loaded sound. The program holds its address as the handle.
struct Sound : LiveLinks<Sound> {
    static constexpr uint32_t TAG = 0x534F554E; // "SOUN"
    static constexpr const char *INVALID = "Not a valid sound";

    uint32_t tag = TAG;
    int32_t looping = 0;
    int32_t length = 0; // bytes of samples in the output format
    pf::SoundBuffer *buffer = nullptr;
};

bool audioOn = false;
wave::Format primary;
// The live sounds: a handle that names none (0, freed, or never a sound) ends the program with a
// runtime error instead of reaching memory that is not a sound.
HandleFamily<Sound> sounds;

Sound *newSound(pf::SoundBuffer *buffer, int32_t length) {
    auto *s = new Sound;
    s->length = length;
    s->buffer = buffer;
    sounds.add(s);
    return s;
}

void destroy(Sound *s) {
    pf::freeBuffer(s->buffer);
    sounds.remove(s);
    s->tag = 0;
    delete s;
}

void destroyAll() {
    while (Sound *s = sounds.newestItem())
        destroy(s);
}

// ---- open and close ----

// Without an output device the runtime still starts: the sound commands then do nothing.
bool openSound() {
    primary = wave::Format{44100, 16, 2};
    audioOn = false;
    pf::Result<pf::AudioFormat> granted = pf::openAudio(pf::AudioFormat{44100, 16, 2});
    if (granted) {
        primary = *granted;
        audioOn = true;
        destroyAll();
    } else if (granted.status() != pf::Status::NotFound) {
        // No device is silence; a device that cannot be used is told.
        pf::messageBox("Error opening DirectSound", "DirectSound Error", pf::BOX_OWNED);
    }
    return true;
}

void closeSound() {
    if (audioOn)
        destroyAll();
    pf::closeAudio();
    audioOn = false;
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
    pf::Result<pf::SoundBuffer *> buffer = pf::createBuffer(length);
    if (!buffer)
        return 0;
    wave::convertInto(samples, primary, pf::bufferBytes(*buffer));
    return handleOf(newSound(*buffer, static_cast<int32_t>(length)));
}

int32_t copySound(int32_t sound) {
    if (!audioOn)
        return 0;
    Sound *source = sounds.check(sound);
    pf::Result<pf::SoundBuffer *> buffer = pf::duplicateBuffer(source->buffer);
    if (!buffer) {
        // A buffer of its own, with the samples copied.
        buffer = pf::createBuffer(static_cast<size_t>(source->length));
        runtimeErrorIfFailed(buffer.status(), FailureSource::Sound);
        std::memcpy(pf::bufferBytes(*buffer), pf::bufferBytes(source->buffer), static_cast<size_t>(source->length));
    }
    return handleOf(newSound(*buffer, source->length));
}

void freeSound(int32_t sound) {
    if (!audioOn || sound == 0)
        return;
    destroy(sounds.check(sound));
}

void playSound(int32_t sound) {
    if (!audioOn)
        return;
    Sound *s = sounds.check(sound);
    pf::stopBuffer(s->buffer);
    pf::setBufferPosition(s->buffer, 0);
    s->looping = 0;
    pf::playBuffer(s->buffer, false);
}

void loopSound(int32_t sound) {
    if (!audioOn)
        return;
    Sound *s = sounds.check(sound);
    pf::stopBuffer(s->buffer);
    pf::setBufferPosition(s->buffer, 0);
    s->looping = 1;
    pf::playBuffer(s->buffer, true);
}

void stopSound(int32_t sound) {
    if (!audioOn)
        return;
    Sound *s = sounds.check(sound);
    pf::stopBuffer(s->buffer);
    pf::setBufferPosition(s->buffer, 0);
}

void pauseSound(int32_t sound) {
    if (!audioOn)
        return;
    pf::stopBuffer(sounds.check(sound)->buffer);
}

void resumeSound(int32_t sound) {
    if (!audioOn)
        return;
    Sound *s = sounds.check(sound);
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
    pf::setBufferVolume(sounds.check(sound)->buffer, attenuationOf(volume));
}

void soundPan(int32_t sound, float pan) {
    if (!audioOn)
        return;
    pf::setBufferPan(sounds.check(sound)->buffer, panOf(pan));
}

void soundPitch(int32_t sound, int32_t hertz) {
    if (!audioOn)
        return;
    pf::setBufferFrequency(sounds.check(sound)->buffer, hertz);
}

int32_t soundPlaying(int32_t sound) {
    if (!audioOn)
        return 0;
    return pf::bufferPlaying(sounds.check(sound)->buffer) ? 1 : 0;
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

extern const Module soundModule = {
    .name = "sound samples",
    .registerCommands = registerCommands,
    .open = openSound,
    .close = closeSound,
};
