// Sound samples and music from compiled programs, measured in what the audio device was given:
// SDL's disk audio driver writes every block the device plays (16-bit stereo at 44100 Hz) to a
// file, and the tests read frequency, amplitude and length from it. The programs wait for the
// device, not for time: for a sound to stop playing, or for the file to have grown by the frames
// they want played.
#include "tests/programs/harness.h"
#include "tests/support/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

using wavfile::put16;
using wavfile::wavFile;

// A sine of `hertz` for `seconds`, starting an eighth of a period in (no sample is silent).
std::string sineWav(int bits, int channels, int rate, double hertz, double seconds, double amplitude) {
    std::string data;
    int frames = static_cast<int>(std::lround(rate * seconds));
    for (int i = 0; i < frames; ++i) {
        double v = std::sin(2 * PI * hertz * i / rate + PI / 4);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8)
                data += static_cast<char>(128 + std::lround(amplitude * v));
            else
                put16(data, static_cast<int>(std::lround(amplitude * v)));
        }
    }
    return wavFile(bits, channels, rate, data);
}

// 16-bit stereo at 44100 Hz whose frame i holds i % 32000 + 1 on the left and its negative on the
// right: every played frame tells which frame of the sound it was.
const int RAMP_FRAMES = 44100;
int rampValue(int i) {
    return i % 32000 + 1;
}
std::string rampWav() {
    std::string data;
    for (int i = 0; i < RAMP_FRAMES; ++i) {
        put16(data, rampValue(i));
        put16(data, -rampValue(i));
    }
    return wavFile(16, 2, 44100, data);
}

struct Recording {
    std::vector<int> left, right;
    ProgramRun run;
};

// Runs a program in `dir` with the disk audio driver and reads what the device played.
Recording record(const std::string &program, const std::string &dir, const std::string &rawDir = {},
                 const std::vector<std::string> &options = {}) {
    std::string raw = (rawDir.empty() ? dir : rawDir) + "/device.raw";
    Recording r;
    std::vector<std::string> argv{std::string(KORVA_BIN_DIR) + "/korva", "run", "--trace"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(programImage(program));
    r.run = runCommand(argv, dir, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw});
    // The disk driver announces itself on stderr.
    std::string err;
    size_t at = 0;
    while (at < r.run.err.size()) {
        size_t end = r.run.err.find('\n', at);
        end = end == std::string::npos ? r.run.err.size() : end + 1;
        if (r.run.err.compare(at, 10, "CRITICAL: ") != 0)
            err += r.run.err.substr(at, end - at);
        at = end;
    }
    r.run.err = err;
    std::string bytes = readFile(raw);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        auto sample = [&](size_t at) {
            return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
        };
        r.left.push_back(sample(i));
        r.right.push_back(sample(i + 2));
    }
    return r;
}

// The frames from the first to the last that is not silent, on either channel.
struct Span {
    size_t first = 0, length = 0;
};
Span sounding(const Recording &r) {
    Span s;
    size_t last = 0;
    bool any = false;
    for (size_t i = 0; i < r.left.size(); ++i) {
        if (r.left[i] != 0 || r.right[i] != 0) {
            if (!any)
                s.first = i;
            any = true;
            last = i;
        }
    }
    if (any)
        s.length = last - s.first + 1;
    return s;
}

// Frequency from the upward zero crossings within the span, at 44100 frames per second.
double frequency(const std::vector<int> &channel, Span s) {
    int crossings = 0;
    for (size_t i = s.first + 1; i < s.first + s.length; ++i)
        if (channel[i - 1] < 0 && channel[i] >= 0)
            ++crossings;
    return crossings * 44100.0 / static_cast<double>(s.length);
}

int peak(const std::vector<int> &channel) {
    int p = 0;
    for (int v : channel)
        p = std::max(p, std::abs(v));
    return p;
}

// The runs of frames that are not silent, left channel.
std::vector<std::vector<int>> segments(const std::vector<int> &channel) {
    std::vector<std::vector<int>> out;
    bool in = false;
    for (int v : channel) {
        if (v != 0) {
            if (!in)
                out.emplace_back();
            out.back().push_back(v);
        }
        in = v != 0;
    }
    return out;
}

std::vector<int> rampFrames(int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(rampValue(i));
    return v;
}

// A scratch directory holding `sound.wav` and a case number.
std::string setUp(const std::string &name, const std::string &wav, int chosen) {
    std::string dir = scratchDir(name);
    writeFile(dir + "/sound.wav", wav);
    writeFile(dir + "/case", std::to_string(chosen) + "\n");
    return dir;
}

const int FRAMES_HALF_SECOND = 22050;

struct Tone {
    const char *name;
    int bits, channels, rate, amplitude;
};

class SoundTone : public testing::TestWithParam<Tone> {};

// The tone arrives at 441 Hz for half a second whatever format the file had.
TEST_P(SoundTone, PlaysAtItsFrequencyAndLength) {
    const Tone &t = GetParam();
    Recording r = record("snd_play", setUp(t.name, sineWav(t.bits, t.channels, t.rate, 441, 0.5, t.amplitude), 1));
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_play"));
    Span s = sounding(r);
    EXPECT_NEAR(static_cast<double>(s.length), FRAMES_HALF_SECOND, 2);
    EXPECT_NEAR(frequency(r.left, s), 441, 441 * 0.01);
    EXPECT_NEAR(frequency(r.right, s), 441, 441 * 0.01);
    EXPECT_NEAR(peak(r.left), 30000, 30000 * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Sound, SoundTone,
                         testing::Values(Tone{"mono8bit22050", 8, 1, 22050, 116},
                                         Tone{"stereo16bit44100", 16, 2, 44100, 30000}),
                         [](const testing::TestParamInfo<Tone> &info) { return std::string(info.param.name); });

TEST(Sound, PanFullLeftLeavesTheRightChannelSilent) {
    Recording r = record("snd_play", setUp("pan", sineWav(16, 2, 44100, 441, 0.5, 30000), 2));
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_play"));
    EXPECT_EQ(peak(r.right), 0);
    EXPECT_NEAR(peak(r.left), 30000, 30);
    EXPECT_NEAR(static_cast<double>(sounding(r).length), FRAMES_HALF_SECOND, 2);
}

// SoundVolume 0.5 is -5000 hundredths of a decibel: an amplitude of 10^(-2.5).
TEST(Sound, HalfVolumeIsMinusFiftyDecibels) {
    Recording r = record("snd_play", setUp("volume", sineWav(16, 2, 44100, 441, 0.5, 30000), 3));
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_play"));
    double expected = 30000 * std::pow(10.0, -2.5);
    EXPECT_NEAR(peak(r.left), expected, expected * 0.02);
    EXPECT_NEAR(peak(r.right), expected, expected * 0.02);
}

// Sounds are held at the device's 44100 Hz: a pitch of 22050 plays an octave lower, twice as long.
TEST(Sound, HalfThePrimaryRateHalvesTheFrequency) {
    Recording r = record("snd_play", setUp("pitch", sineWav(16, 2, 44100, 441, 0.5, 30000), 4));
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_play"));
    Span s = sounding(r);
    EXPECT_NEAR(static_cast<double>(s.length), 2 * FRAMES_HALF_SECOND, 3);
    EXPECT_NEAR(frequency(r.left, s), 220.5, 220.5 * 0.01);
}

TEST(Sound, LoopingKeepsGoingUntilStopped) {
    Recording r = record("snd_play", setUp("loop", sineWav(16, 2, 44100, 441, 0.5, 30000), 5));
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_play"));
    // The program stops the half-second sound once the device has played more than two passes of
    // it: well over one and a half passes sounded, whatever blocks the device took.
    EXPECT_GT(sounding(r).length, 3u * FRAMES_HALF_SECOND / 2);
}

TEST(Sound, PauseAndResumeGoOnWhereTheSoundStopped) {
    Recording r = record("snd_play", setUp("pause", rampWav(), 6));
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_play"));
    auto parts = segments(r.left);
    ASSERT_GE(parts.size(), 2u);
    std::vector<int> joined;
    for (auto &p : parts)
        joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_EQ(joined, rampFrames(RAMP_FRAMES));
    for (size_t i = 0; i < r.left.size(); ++i)
        ASSERT_EQ(r.right[i], -r.left[i]) << i;
}

struct Restart {
    const char *name;
    int chosen;
    size_t parts; // runs of sound: with a silent gap between the two plays or without
};

class SoundRestart : public testing::TestWithParam<Restart> {};

// StopSound then ResumeSound, and a second PlaySound, start from the first frame again: what was
// played is a first part of the sound, then the whole sound.
TEST_P(SoundRestart, StartsAgainFromTheBeginning) {
    Recording r = record("snd_play", setUp(GetParam().name, rampWav(), GetParam().chosen));
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_play"));
    auto parts = segments(r.left);
    ASSERT_EQ(parts.size(), GetParam().parts);
    std::vector<int> joined;
    for (auto &p : parts)
        joined.insert(joined.end(), p.begin(), p.end());
    ASSERT_GT(joined.size(), static_cast<size_t>(RAMP_FRAMES));
    ASSERT_LT(joined.size(), static_cast<size_t>(2 * RAMP_FRAMES));
    std::vector<int> expected = rampFrames(static_cast<int>(joined.size()) - RAMP_FRAMES);
    std::vector<int> whole = rampFrames(RAMP_FRAMES);
    expected.insert(expected.end(), whole.begin(), whole.end());
    EXPECT_EQ(joined, expected);
}

INSTANTIATE_TEST_SUITE_P(Sound, SoundRestart,
                         testing::Values(Restart{"StopThenResume", 7, 2}, Restart{"PlayAgain", 9, 1}),
                         [](const testing::TestParamInfo<Restart> &info) { return std::string(info.param.name); });

// The ramp played twice would not fall apart at a gap; the stop itself is seen at once.
TEST(Sound, StopSoundIsSeenAtOnce) {
    Recording r = record("snd_play", setUp("stop", rampWav(), 7));
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_play"));
}

TEST(Sound, ACopyPlaysOnAfterItsSourceIsFreed) {
    Recording r = record("snd_play", setUp("copy", sineWav(16, 2, 44100, 441, 0.5, 30000), 8));
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_play"));
    Span s = sounding(r);
    EXPECT_NEAR(static_cast<double>(s.length), FRAMES_HALF_SECOND, 2);
    EXPECT_NEAR(frequency(r.left, s), 441, 441 * 0.01);
}

// Sounds freed while they play, thousands of times, with the mixer running.
TEST(Sound, FreeingPlayingSoundsIsSafe) {
    Recording r = record("snd_freeloop", setUp("freeloop", sineWav(8, 1, 22050, 441, 0.2, 100), 0));
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_freeloop"));
    EXPECT_GT(sounding(r).length, 0u);
}

// No device: the sound commands do nothing and LoadSound still consumes its argument.
TEST(Sound, WithoutADeviceEverythingIsSilent) {
    std::string dir = setUp("nodevice", sineWav(16, 2, 44100, 441, 0.1, 30000), 0);
    ProgramRun r = runCommand({std::string(KORVA_BIN_DIR) + "/korva", "run", "--trace", programImage("snd_nodevice")},
                              dir, {"SDL_AUDIODRIVER=none-such"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "snd_nodevice"));
    EXPECT_EQ(r.err, "Active strings:0\nActive objects:0\nUnreleased Objects:0\nProgram End: Program has ended\n");
}

// A device that does not open counts as none: silence, and nothing shown.
TEST(Sound, ADeviceThatFailsToOpenIsNoDevice) {
    std::string dir = setUp("openfails", sineWav(16, 2, 44100, 441, 0.1, 30000), 0);
    Recording rec = record("snd_nodevice", dir, dir + "/no/such/dir");
    const ProgramRun &r = rec.run;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "snd_nodevice"));
    EXPECT_EQ(r.err, "Active strings:0\nActive objects:0\nUnreleased Objects:0\nProgram End: Program has ended\n");
}

// Without a sound card, the sound library's own complaints (ALSA asked for a card that is not
// there) and the window system's (a Wayland display looked for without XDG_RUNTIME_DIR) are not
// printed: a program that ends normally leaves stderr empty.
TEST(Sound, WithoutASoundCardNothingIsPrinted) {
    std::string dir = scratchDir("quiet");
    writeFile(dir + "/quiet.kb", "Print \"quiet\"\nEnd\n");
    const std::string korva = std::string(KORVA_BIN_DIR) + "/korva";
    ProgramRun alsa = runCommand({korva, "run", dir + "/quiet.kb"}, dir, {"SDL_AUDIODRIVER=alsa", "ALSA_CARD=99"});
    EXPECT_EQ(alsa.exitCode, 0);
    EXPECT_EQ(alsa.out + alsa.err, "");
    // No display named at all: SDL tries each window system; where none can open, the host says so.
    ProgramRun none =
        runCommand({korva, "run", dir + "/quiet.kb"}, dir,
                   {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"});
    EXPECT_EQ(none.err, none.exitCode == 3 ? "Error initializing program\n" : "") << none.exitCode;
}

struct BadHandle {
    const char *program;
};

class SoundErrors : public testing::TestWithParam<BadHandle> {};

TEST_P(SoundErrors, EndTheProgramWithAMessage) {
    std::string dir = setUp(GetParam().program, sineWav(16, 2, 44100, 441, 0.1, 30000), 0);
    ProgramRun r = korvaRun(programImage(GetParam().program), {}, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, stmts({{1, 1}}));
    EXPECT_EQ(r.err, "Not a valid sound\n");
}

INSTANTIATE_TEST_SUITE_P(Sound, SoundErrors, testing::Values(BadHandle{"snd_err_freed"}, BadHandle{"snd_err_zero"}),
                         [](const testing::TestParamInfo<BadHandle> &info) { return std::string(info.param.program); });

// LoadSound through the program: files it takes and files it refuses, each argument consumed.
TEST(Sound, LoadSoundTakesWavFilesAndRefusesTheRest) {
    std::string dir = scratchDir("load");
    writeFile(dir + "/good.wav", sineWav(16, 2, 44100, 441, 0.1, 30000));
    writeFile(dir + "/Mixed Case.WAV", sineWav(8, 1, 11025, 441, 0.1, 100));
    writeFile(dir + "/text.wav", "not a wave file");
    const struct {
        const char *name;
        int loads; // what the program reports for it: 1 when LoadSound gave a sound
    } files[] = {{"good.wav", 1}, {"missing.wav", 0}, {"mixed case.wav", 1}, {"text.wav", 0}};
    std::string list;
    for (const auto &f : files)
        list += std::string(f.name) + "\n";
    writeFile(dir + "/list", list + "\n");
    ProgramRun r = korvaRun(programImage("snd_load"), {}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The program reports each file's result in the list's order, under 100, 101, ...
    std::string reported = r.out;
    for (size_t i = 0; i < std::size(files); ++i) {
        std::string line = stmts({{100 + static_cast<int>(i), files[i].loads}});
        EXPECT_EQ(reported.substr(0, line.size()), line) << "LoadSound(\"" << files[i].name << "\")";
        reported.erase(0, reported.find('\n') + 1);
    }
    EXPECT_EQ(reported, "");
    EXPECT_EQ(r.err, "Active strings:0\nActive objects:0\nUnreleased Objects:0\nProgram End: Program has ended\n");
}

// ---- music ----

void putVar(std::string &s, uint32_t v) {
    std::string bytes(1, static_cast<char>(v & 0x7F));
    while (v >>= 7)
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    s += bytes;
}

// A MIDI file of one track: four quarter-second notes on a piano, `rounds` times over.
std::string midiFile(int rounds = 1) {
    std::string track;
    track += std::string("\x00\xC0\x00", 3); // program change: piano
    const int notes[] = {60, 64, 67, 72};
    for (int i = 0; i < 4 * rounds; ++i) {
        int n = notes[i % 4];
        putVar(track, 0);
        track += static_cast<char>(0x90);
        track += static_cast<char>(n);
        track += static_cast<char>(100);
        putVar(track, 48); // 48 ticks of 96 a quarter at 120 beats a minute: a quarter second
        track += static_cast<char>(0x80);
        track += static_cast<char>(n);
        track += static_cast<char>(0);
    }
    track += std::string("\x00\xFF\x2F\x00", 4);
    std::string file = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14) + "MTrk";
    for (int shift = 24; shift >= 0; shift -= 8)
        file += static_cast<char>((track.size() >> shift) & 0xFF);
    return file + track;
}

// An OGG file made from a sine WAV by oggenc; false when the tool is missing.
bool makeOgg(const std::string &dir, const std::string &name, double seconds) {
    writeFile(dir + "/ogg-source.wav", sineWav(16, 2, 44100, 441, seconds, 20000));
    ProgramRun made = runCommand({"oggenc", "-Q", "-o", dir + "/" + name, dir + "/ogg-source.wav"});
    return made.exitCode == 0;
}

double meanLevel(const Recording &r) {
    double sum = 0;
    for (size_t i = 0; i < r.left.size(); ++i)
        sum += std::abs(r.left[i]) + std::abs(r.right[i]);
    return r.left.empty() ? 0 : sum / static_cast<double>(2 * r.left.size());
}

void expectPlayedToTheEnd(const Recording &r) {
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_music"));
    EXPECT_GT(peak(r.left), 1000);
    EXPECT_GT(meanLevel(r), 10);
}

TEST(Music, AMidiFilePlaysToItsEnd) {
    std::string dir = scratchDir("midi");
    writeFile(dir + "/tune", midiFile());
    writeFile(dir + "/case", "1\n");
    expectPlayedToTheEnd(record("snd_music", dir));
}

TEST(Music, AnOggFilePlaysToItsEnd) {
    std::string dir = scratchDir("ogg");
    if (!makeOgg(dir, "tune", 0.5))
        GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
    writeFile(dir + "/case", "1\n");
    Recording r = record("snd_music", dir);
    expectPlayedToTheEnd(r);
    Span s = sounding(r);
    EXPECT_NEAR(frequency(r.left, s), 441, 441 * 0.02);
}

TEST(Music, FailedNamesPauseResumeAndStop) {
    std::string dir = scratchDir("music-rules");
    writeFile(dir + "/long.mid", midiFile(5));
    writeFile(dir + "/case", "2\n");
    Recording r = record("snd_music", dir);
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_music"));
    EXPECT_EQ(r.run.err, "Active strings:0\nActive objects:0\nUnreleased Objects:0\nProgram End: Program has ended\n");
}

// The end of a piece is kept while a full-screen mode change delivers the messages it causes
// without handing them to the subsystems: MusicPlaying still sees the piece end.
TEST(Music, APieceThatEndsDuringAModeChangeIsOver) {
    std::string dir = scratchDir("music-mode-change");
    writeFile(dir + "/tune", sineWav(16, 2, 44100, 441, 0.3, 20000));
    writeFile(dir + "/case", "4\n");
    Recording r = record("snd_music", dir, {}, {"--fullscreen"});
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(checksHeld(r.run, "snd_music"));
}

// Without an audio output music still plays, silently: a program that waits for the end of a
// piece waits about as long as the piece lasts (at least most of it: the device takes whole
// blocks of output), and then MusicPlaying is 0.
TEST(Music, WithoutAnAudioOutputAPiecePlaysForItsLength) {
    std::string dir = scratchDir("music-silent");
    writeFile(dir + "/tune", sineWav(16, 2, 44100, 441, 0.5, 20000));
    writeFile(dir + "/case", "3\n");
    ProgramRun r = runCommand({std::string(KORVA_BIN_DIR) + "/korva", "run", "--trace", programImage("snd_music")}, dir,
                              {"SDL_AUDIODRIVER=none-such"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "snd_music"));
}

} // namespace
