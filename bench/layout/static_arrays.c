/* A float loop over static arrays, the kind a game runs over its particles every frame: the
 * program of the image layout benchmark (bench/image_layout.cpp). It calls nothing, so that the
 * benchmark can link it and call it directly. Built twice by `korva image`: as it is, where the
 * arrays go wherever the image's layout puts them, and with PAGE_ALIGNED, where they ask for pages
 * of their own. */
#ifdef PAGE_ALIGNED
#define PLACE __attribute__((aligned(4096)))
#else
#define PLACE
#endif

enum { COUNT = 1000 };

static float x[COUNT] PLACE, y[COUNT] PLACE, vx[COUNT] PLACE, vy[COUNT] PLACE;

void __MAIN(void) {
    for (int i = 0; i < COUNT; i++) {
        vx[i] = (float)(i % 11 - 5) * 0.5f;
        vy[i] += 0.25f;
        x[i] += vx[i];
        y[i] += vy[i];
        if (y[i] > 480.0f) {
            y[i] = 960.0f - y[i];
            vy[i] = -vy[i] * 0.9f;
        }
    }
}
