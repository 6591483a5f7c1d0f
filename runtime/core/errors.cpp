// Runtime errors and the checks that raise them.
#include "runtime/core/modules.h"
#include "runtime/core/runtime.h"

#include "platform/window/window.h"

void reportError(const std::string &message) {
    broadcastEndGraphics();
    if (message.empty())
        return;
    if (rt.debugger) {
        // The host comes to the front (it is asked for its window) before it shows the error.
        pf::showWindow(pf::Show::Minimized);
        rt.debugger->window();
        rt.debugger->showError(message.c_str());
    } else {
        rt.unshownError = message;
    }
}

void runtimeError(const std::string &message) {
    reportError(message);
    throw RtEx{message};
}

namespace {

// The number a failure shows: the low word of the Windows result code for its reason, so that a
// message reads the same whichever system the game runs on.
unsigned failureNumber(pf::Status status) {
    switch (status) {
    case pf::Status::Ok:
        return 0;
    case pf::Status::InvalidArgument:
        return 87; // invalid argument (0x80070057)
    case pf::Status::OutOfMemory:
        return 14; // out of memory (0x8007000E)
    case pf::Status::NotFound:
        return 2; // file not found (0x80070002)
    case pf::Status::AccessDenied:
        return 5; // access denied (0x80070005)
    case pf::Status::Unsupported:
        return 16385; // not implemented (0x80004001)
    case pf::Status::Unavailable:
    case pf::Status::Failed:
        break;
    }
    return 16389; // unspecified failure (0x80004005)
}

} // namespace

std::string failureMessage(FailureSource source, pf::Status status) {
    const char *name = source == FailureSource::Sound ? "DirectSound" : "Direct X";
    return std::string(name) + " Error (" + std::to_string(failureNumber(status)) + ")";
}

void runtimeErrorIfFailed(pf::Status status, FailureSource source) {
    if (status != pf::Status::Ok)
        runtimeError(failureMessage(source, status));
}

void notInGraphicsMode() {
    runtimeError("Command only available in graphics mode");
}

void textModeCheck() {
    if (rt.displayState == GRAPHICS_MODE)
        runtimeError("Command not available in graphics mode");
}
