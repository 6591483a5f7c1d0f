// Object pools from inside the runtime: blocks of 512 per type and the order in which freed
// objects come back.
#include "runtime/lang/objects.h"
#include "runtime/lang/blocks.h"
#include "runtime/lang/language.h"
#include "runtime/lang/strings.h"

#include <gtest/gtest.h>

#include <vector>

void openStrings();
void closeStrings();

namespace {

// A type {integer, string} as the compiler lays it out, its lists empty.
struct TwoFields {
    RT_TYPE_LAYOUT(2) descriptor = {RT_LIST_SENTINEL(&descriptor.used), RT_LIST_SENTINEL(&descriptor.free), 2,
                                    {KV_FIELD_INT, KV_FIELD_STRING}};
    RtType *type() { return reinterpret_cast<RtType *>(&descriptor); }
};

class ObjectPools : public testing::Test {
protected:
    // The language support's own steps, so that each test starts with no blocks left by another.
    void SetUp() override {
        languageOpen();
    }
    void TearDown() override {
        languageClose();
    }

    static int freeCount(TwoFields &t) {
        int n = 0;
        for (RtObject *o = t.type()->free.next; o != &t.type()->free; o = o->next)
            ++n;
        return n;
    }
};

TEST_F(ObjectPools, GrowInBlocksOf512ObjectsBackToBack) {
    TwoFields t;
    std::vector<RtObject *> objects;
    for (int i = 0; i < OBJECTS_PER_BLOCK; ++i)
        objects.push_back(objNew(t.type()));
    EXPECT_EQ(blockCount(), 1u);
    EXPECT_EQ(freeCount(t), 0);
    for (int i = 1; i < OBJECTS_PER_BLOCK; ++i)
        ASSERT_EQ(reinterpret_cast<char *>(objects[i]), reinterpret_cast<char *>(objects[i - 1]) + 28) << i;
    objects.push_back(objNew(t.type()));
    EXPECT_EQ(blockCount(), 2u);
    EXPECT_EQ(freeCount(t), OBJECTS_PER_BLOCK - 1);
    EXPECT_EQ(activeObjects, OBJECTS_PER_BLOCK + 1);
    // A new object is whole: its own slots, zeroed, counted once for its membership.
    RtObject *o = objects.back();
    EXPECT_EQ(o->fields, reinterpret_cast<int32_t *>(o + 1));
    EXPECT_EQ(o->fields[0], 0);
    EXPECT_EQ(o->fields[1], 0);
    EXPECT_EQ(o->refs, 1);
    EXPECT_EQ(o->type, t.type());
    objDeleteEach(t.type());
    EXPECT_EQ(freeCount(t), 2 * OBJECTS_PER_BLOCK);
    EXPECT_EQ(activeObjects, 0);
    EXPECT_EQ(unreleasedObjects, 0);
}

TEST_F(ObjectPools, FreedObjectsComeBackFirstInFirstOut) {
    TwoFields t;
    RtObject *a = objNew(t.type());
    RtObject *b = objNew(t.type());
    objDelete(b);
    objDelete(a);
    // The rest of the block is taken first, then b and a in the order they were freed.
    for (int i = 2; i < OBJECTS_PER_BLOCK; ++i)
        ASSERT_NE(objNew(t.type()), a);
    EXPECT_EQ(objNew(t.type()), b);
    EXPECT_EQ(objNew(t.type()), a);
    EXPECT_EQ(blockCount(), 1u);
}

} // namespace
