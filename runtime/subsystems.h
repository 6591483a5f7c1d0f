// The subsystems opened at window creation and closed at window destruction, and the hooks that
// see every window message.
#pragma once

#include <cstdint>

struct Subsystem {
    const char *name;
    bool (*open)();
    void (*close)();
};

// In opening order; closed in reverse. Kept in a table so that the order lives in one place.
enum { SUBSYSTEM_COUNT = 6 };
extern Subsystem subsystems[SUBSYSTEM_COUNT];

bool languageOpen();      // strings, objects, arrays
void languageClose();
bool consoleOpen();       // console text
void consoleClose();
bool inputOpen();         // keyboard, mouse, joysticks
void inputClose();
bool soundOpen();         // sound samples and music
void soundClose();
bool netOpen();           // network play
void netClose();
bool graphicsDeviceOpen(); // display device, modes, fonts, images
void graphicsDeviceClose();

// Message hooks, called in this order for every message while hooks are not suspended.
void graphicsHook(uint32_t message, uint32_t wParam, int32_t lParam);
void consoleHook(uint32_t message, uint32_t wParam, int32_t lParam);
void inputHook(uint32_t message, uint32_t wParam, int32_t lParam);
void soundHook(uint32_t message, uint32_t wParam, int32_t lParam);

// Display steps that the core calls.
void endGraphics();       // leave graphics mode; nothing in text mode
void suspendDisplay();    // give up a full-screen display mode (pause)
void resumeDisplay();     // take the display back (resume)
