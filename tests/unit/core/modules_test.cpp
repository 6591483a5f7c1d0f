// The runtime's own module list: the order in which window creation opens the areas (window
// destruction closes them in reverse, as the recorded lists of runtime_test.cpp show) and in which
// their hooks see each window message.
#include "runtime/core/modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RuntimeModules, AreasOpenAndSeeMessagesInTheRuntimesOrder) {
    std::vector<std::string> opened, hooked;
    for (const Module *m : modules()) {
        if (m->open || m->close)
            opened.push_back(m->name);
        if (m->hook)
            hooked.push_back(m->name);
    }
    // Language support first, closed last. Music after the sound samples: its piece closes before
    // the audio device. The graphics device last, after the text and images it starts on: its
    // close, the first, leaves graphics mode while every other area is still open.
    const std::vector<std::string> openOrder{
        "language support", "random numbers", "console",      "keyboard",       "mouse",  "joysticks",
        "sound samples",    "music",          "network play", "fonts and text", "images", "graphics device"};
    EXPECT_EQ(opened, openOrder);
    // The display sees each message first: a full-screen game losing the foreground has paused
    // before the input devices look at the message.
    const std::vector<std::string> hookOrder{"display", "console", "keyboard", "mouse", "joysticks", "music"};
    EXPECT_EQ(hooked, hookOrder);
}

} // namespace
