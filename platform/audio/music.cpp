// The music player over SDL2_mixer.
#include "music.h"

#include "audio.h"
#include "device.h"

#include "../files/files.h"
#include "../window/window.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace pf {
namespace {

// The General MIDI soundfont that MIDI files are played with: the one a game folder carries in
// lib/ beside the executable, else the system's.
const char *const CARRIED_SOUNDFONT = "lib/soundfont.sf2";
const char *const SOUNDFONTS[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"};

Mix_Music *piece = nullptr;
int32_t pieceId = 0;
int32_t lastId = 0;
// The piece whose end is to be told; 0 while none plays. Read by the device's thread.
std::atomic<int32_t> endToTell{0};

// Called by SDL2_mixer on the device's thread when a piece ends by itself, and on the program's
// thread inside Mix_HaltMusic (where endToTell is already 0, so nothing is told).
void SDLCALL pieceEnded() {
    int32_t id = endToTell.exchange(0);
    if (id != 0)
        postMessage(KvMessage{KV_MM_MUSICNOTIFY, MUSIC_ENDED, id});
}

void forget() {
    endToTell.store(0);
    if (!piece)
        return;
    Mix_HaltMusic();
    Mix_FreeMusic(piece);
    piece = nullptr;
    pieceId = 0;
}

} // namespace

void musicDeviceOpened() {
    std::string carried = besideExecutable(CARRIED_SOUNDFONT);
    if (!carried.empty() && access(carried.c_str(), R_OK) == 0) {
        Mix_SetSoundFonts(carried.c_str());
    } else {
        for (const char *font : SOUNDFONTS) {
            if (access(font, R_OK) == 0) {
                Mix_SetSoundFonts(font);
                break;
            }
        }
    }
    Mix_HookMusicFinished(pieceEnded);
}

void musicDeviceClosing() {
    forget();
    Mix_HookMusicFinished(nullptr);
}

int32_t openMusic(const std::string &name) {
    forget();
    if (!musicOutputOpen())
        return 0;
    piece = Mix_LoadMUS(resolvePath(name).c_str());
    if (!piece)
        return 0;
    pieceId = ++lastId;
    if (pieceId <= 0)
        pieceId = lastId = 1;
    return pieceId;
}

bool playMusic(int32_t id) {
    if (!piece || id != pieceId)
        return false;
    endToTell.store(id);
    if (Mix_PlayMusic(piece, 1) != 0) {
        endToTell.store(0);
        return false;
    }
    return true;
}

void pauseMusic(int32_t id) {
    if (piece && id == pieceId)
        Mix_PauseMusic();
}

void resumeMusic(int32_t id) {
    if (piece && id == pieceId)
        Mix_ResumeMusic();
}

void closeMusic(int32_t id) {
    if (piece && id == pieceId)
        forget();
}

} // namespace pf
