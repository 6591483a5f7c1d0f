/* particles.kb in C: the objects made by the runtime (same type descriptor layout, same field
 * slots), held in a plain array and read and written through their field pointers. */
#include "kernel.h"

enum { COUNT = 1000, STEPS = 1500 };

/* Type Particle: Field x#, y#, vx#, vy# */
KV_TYPE(Particle, 4, KV_FIELD_FLOAT, KV_FIELD_FLOAT, KV_FIELD_FLOAT, KV_FIELD_FLOAT);
enum { X, Y, VX, VY };
#define F(o, i) (((float *)(o)->fields)[i])

static RtObject *parts[COUNT];

static void setup(void) {
    for (int i = 0; i < COUNT; i++) {
        RtObject *p = __kvObjNew(TYPE(Particle));
        F(p, X) = (float)(i % 640);
        F(p, Y) = (float)((i * 7) % 480);
        F(p, VX) = (float)(i % 11 - 5);
        F(p, VY) = (float)(i % 7) * 0.5f;
        parts[i] = p;
    }
}

static void move(void) {
    for (int i = 0; i < COUNT; i++) {
        RtObject *p = parts[i];
        F(p, VY) = F(p, VY) + 0.25f;
        F(p, X) = F(p, X) + F(p, VX);
        F(p, Y) = F(p, Y) + F(p, VY);
        if (F(p, X) < 0) {
            F(p, X) = -F(p, X);
            F(p, VX) = -F(p, VX);
        }
        if (F(p, X) > 640) {
            F(p, X) = 1280 - F(p, X);
            F(p, VX) = -F(p, VX);
        }
        if (F(p, Y) > 480) {
            F(p, Y) = 960 - F(p, Y);
            F(p, VY) = -F(p, VY) * 0.875f;
        }
    }
}

static int positions(void) {
    int sum = 0;
    for (int i = 0; i < COUNT; i++) {
        int ix = (int)_ffloor(F(parts[i], X));
        int iy = (int)_ffloor(F(parts[i], Y));
        sum = sum + ix + iy * 3;
    }
    return sum;
}

void __MAIN(void) {
    setup();
    int start = _fmillisecs();
    for (int s = 1; s <= STEPS; s++)
        move();
    int elapsed = _fmillisecs() - start;
    writeResult(elapsed, positions());
}
