// The module list: every area of the runtime, in one order.
#include "runtime/core/modules.h"

// The areas in order. Window creation opens them in this order (stopping at the first failure)
// and window destruction closes them in reverse; window messages reach their hooks in this
// order; their commands are registered in this order, which has no effect, since no two
// commands share a signature. The order is the runtime's lifecycle:
//
// - language support opens first and closes last: every other area may hold strings;
// - the display comes before the other areas with message hooks, so that it sees each message
//   first (a full-screen game losing the foreground pauses before input looks at the message);
//   then the console, and the keyboard, the mouse and the joysticks, in that order;
// - music after the sound samples: it closes its piece before the audio device closes;
// - text (the default font) and images open after everything else but the graphics device, which
//   starts on them;
// - the graphics device last: it opens when everything it starts on is open and closes first, so
//   that its close leaves graphics mode (the display change reaching every hook) before images
//   are freed, the text closed and any other area closed.
//
// Adding an area: its unit defines `extern const Module <name>Module = {.name = ..., ...};` with
// the steps it has (extern, as a const at namespace scope would otherwise be private to its unit),
// and one line here names it, at the place its opening, closing and hook must take in the order
// above. An area's steps are its own: a step that must come before or after another area's comes
// from its place here, never from one area calling another's open, close, hook or registration.
#define KORVA_MODULES(X) \
    X(language)          \
    X(fileStreams)       \
    X(directories)       \
    X(random)            \
    X(stringCommands)    \
    X(time)              \
    X(maths)             \
    X(programCommands)   \
    X(display)           \
    X(console)           \
    X(keyboard)          \
    X(mouse)             \
    X(joysticks)         \
    X(drawing)           \
    X(primitives)        \
    X(imageDrawing)      \
    X(collisions)        \
    X(transforms)        \
    X(bufferFiles)       \
    X(sound)             \
    X(music)             \
    X(net)               \
    X(text)              \
    X(images)            \
    X(graphicsDevice)

#define KORVA_DECLARE_MODULE(name) extern const Module name##Module;
KORVA_MODULES(KORVA_DECLARE_MODULE)

namespace {

#define KORVA_LIST_MODULE(name) &name##Module,
const Module *const runtimeModules[] = {KORVA_MODULES(KORVA_LIST_MODULE)};

std::span<const Module *const> current = runtimeModules;

} // namespace

std::span<const Module *const> modules() {
    return current;
}

void replaceModules(std::span<const Module *const> list) {
    current = list.empty() ? std::span<const Module *const>(runtimeModules) : list;
}

bool openModules() {
    for (size_t i = 0; i < current.size(); ++i) {
        if (current[i]->open && !current[i]->open()) {
            while (i-- > 0)
                if (current[i]->close)
                    current[i]->close();
            return false;
        }
    }
    return true;
}

void closeModules() {
    for (size_t i = current.size(); i-- > 0;)
        if (current[i]->close)
            current[i]->close();
}

void registerModuleCommands() {
    for (const Module *m : current)
        if (m->registerCommands)
            m->registerCommands();
}

void passToHooks(const KvMessage &message) {
    for (const Module *m : current)
        if (m->hook)
            m->hook(message);
}

void pauseModules() {
    for (const Module *m : current)
        if (m->pause)
            m->pause();
}

void resumeModules() {
    for (const Module *m : current)
        if (m->resume)
            m->resume();
}

void broadcastEndGraphics() {
    for (const Module *m : current)
        if (m->endGraphicsBroadcast)
            m->endGraphicsBroadcast();
}
