// Handle families: a handle is accepted only while it names a live object of the kind asked for,
// whatever the family's memory of recent handles holds.
#include "runtime/core/handles.h"
#include "runtime/core/runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Thing : LiveLinks<Thing> {
    static constexpr uint32_t TAG = 0x54484E47; // "THNG"
    static constexpr const char *INVALID = "Not a valid thing";
    explicit Thing(uint32_t tag = TAG) : tag(tag) {
    }
    uint32_t tag;
};

// A second kind in the same family, told apart by its tag.
struct Widget : Thing {
    static constexpr uint32_t TAG = 0x57494447; // "WIDG"
    static constexpr const char *INVALID = "Not a valid widget";
    Widget() : Thing(TAG) {
    }
};

std::string errorOf(HandleFamily<Thing> &family, int32_t handle) {
    try {
        family.check<Widget>(handle);
    } catch (const RtEx &e) {
        return e.message;
    }
    return "";
}

TEST(Handles, FoundOnlyWhileLiveAndOfTheKindAsked) {
    HandleFamily<Thing> family;
    Thing thing;
    Widget widget;
    family.add(&thing);
    family.add(&widget);
    const int32_t t = handleOf(&thing), w = handleOf(&widget);

    EXPECT_EQ(family.find(t), &thing);
    EXPECT_EQ(family.find<Widget>(w), &widget);
    EXPECT_EQ(family.find<Widget>(t), nullptr) << "a thing is not a widget";
    EXPECT_EQ(family.find(0), nullptr);
    Thing stranger;
    EXPECT_EQ(family.find(handleOf(&stranger)), nullptr) << "never added";

    // Found a moment ago (so remembered), then removed: no longer found, though its memory still
    // holds the tag.
    EXPECT_EQ(family.find<Widget>(w), &widget);
    family.remove(&widget);
    EXPECT_EQ(family.find<Widget>(w), nullptr);
    EXPECT_EQ(errorOf(family, w), "Not a valid widget");
    EXPECT_EQ(errorOf(family, t), "Not a valid widget") << "the kind asked for names the error";
    EXPECT_EQ(family.count(), 1);
    EXPECT_EQ(family.newestItem(), &thing);
}

} // namespace
