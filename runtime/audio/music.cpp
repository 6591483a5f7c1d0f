// Music: one piece at a time, played from a file, with the end of the piece delivered as a window
// message to the music's hook.
#include "runtime/core/runtime.h"
#include "runtime/core/symbols.h"
#include "runtime/lang/strings.h"

#include "platform/audio/music.h"

namespace {

int32_t piece = 0;      // the open piece (playing or paused), 0 when none
std::string failedName; // the name given to the last PlayMusic that did not start

void closePiece() {
    if (piece != 0)
        pf::closeMusic(piece);
    piece = 0;
}

int32_t playMusic(RtString *midifile) {
    if (midifile->text == failedName) {
        releaseString(midifile);
        return 0;
    }
    closePiece();
    failedName = takeText(midifile);
    int32_t id = pf::openMusic(failedName);
    if (id == 0)
        return 0;
    piece = id;
    if (!pf::playMusic(id)) {
        closePiece();
        return 0;
    }
    failedName.clear();
    return 1;
}

int32_t musicPlaying() {
    poll();
    return piece != 0 ? 1 : 0;
}

void pauseMusic() {
    if (piece != 0)
        pf::pauseMusic(piece);
}

void resumeMusic() {
    if (piece != 0)
        pf::resumeMusic(piece);
}

void stopMusic() {
    closePiece();
}

void registerCommands() {
    KV_REGISTER("%PlayMusic$midifile", playMusic);
    KV_REGISTER("%MusicPlaying", musicPlaying);
    KV_REGISTER("PauseMusic", pauseMusic);
    KV_REGISTER("ResumeMusic", resumeMusic);
    KV_REGISTER("StopMusic", stopMusic);
}

// Music plays whether or not the audio device opened (without an output, silently for its
// length): it starts afresh with every window, and closes its piece before the audio device
// closes (the music comes after the sound samples in the module list).
bool resetMusic() {
    piece = 0;
    failedName.clear();
    return true;
}

// The notification names its piece: an end that arrives after the piece was stopped, or after
// another piece was started, closes nothing.
void hook(const KvMessage &message) {
    if (message.message == KV_MM_MUSICNOTIFY && message.wParam == pf::MUSIC_ENDED && piece != 0 &&
        message.lParam == piece)
        closePiece();
}

} // namespace

extern const Module musicModule = {
    .name = "music",
    .registerCommands = registerCommands,
    .open = resetMusic,
    .close = closePiece,
    .hook = hook,
};
