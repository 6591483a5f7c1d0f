/* Makes Boxworks' assets, the way a game's author would with the runtime itself: pictures are
 * painted with the drawing commands into images and saved with SaveImage, sound effects are
 * synthesised sample by sample into WAV files, and the tune is written as a small MIDI file. Run
 * in the folder that receives gfx/, sfx/ and music/. */
#include "korva.h"
#include "korva_cmds.h"
#include "korva_img.h"
#include "korva_sound.h"

#define CELL 32

/* ---- pictures ---- */

static void bevel(int x, int y, int w, int h, int light, int dark) {
    _fcolor(light >> 16, (light >> 8) & 255, light & 255);
    _frect(x, y, w, 1, 1);
    _frect(x, y, 1, h, 1);
    _fcolor(dark >> 16, (dark >> 8) & 255, dark & 255);
    _frect(x, y + h - 1, w, 1, 1);
    _frect(x + w - 1, y, 1, h, 1);
}

/* Saves the image's only frame and frees it (after leaving its buffer: an image being drawn to
 * cannot be freed). */
static void save(int img, const char *name) {
    _fsetbuffer(_fbackbuffer());
    _fsaveimage(img, S(name), 0);
    _ffreeimage(img);
}

static void rgb(int c) {
    _fcolor(c >> 16, (c >> 8) & 255, c & 255);
}

/* A new one-frame image filled with `background`, made the current buffer. */
static int canvas(int width, int height, int background) {
    int img = _fcreateimage(width, height, 1);
    _fsetbuffer(_fimagebuffer(img, 0));
    rgb(background);
    _frect(0, 0, width, height, 1);
    return img;
}

/* Floor, wall and goal cells side by side: drawn solid, so black is allowed. */
static void paintTiles(void) {
    int img = _fcreateimage(CELL * 3, CELL, 1);
    int i;
    _fsetbuffer(_fimagebuffer(img, 0));
    /* floor: dark slate with a faint grid */
    rgb(0x2a3140);
    _frect(0, 0, CELL, CELL, 1);
    rgb(0x323a4c);
    _frect(2, 2, CELL - 4, CELL - 4, 0);
    /* wall: bricks */
    rgb(0x8a4b2f);
    _frect(CELL, 0, CELL, CELL, 1);
    rgb(0x5c2f1c);
    for (i = 0; i < 4; ++i)
        _frect(CELL, i * 8 + 7, CELL, 1, 1);
    for (i = 0; i < 4; ++i) {
        int off = (i % 2) ? 8 : 0;
        _frect(CELL + off + 4, i * 8, 1, 7, 1);
        _frect(CELL + off + 20, i * 8, 1, 7, 1);
    }
    bevel(CELL, 0, CELL, CELL, 0xb06a48, 0x3e1f12);
    /* goal: floor with a glowing ring */
    rgb(0x2a3140);
    _frect(CELL * 2, 0, CELL, CELL, 1);
    rgb(0x323a4c);
    _frect(CELL * 2 + 2, 2, CELL - 4, CELL - 4, 0);
    rgb(0xf0c040);
    _foval(CELL * 2 + 8, 8, 16, 16, 0);
    _foval(CELL * 2 + 9, 9, 14, 14, 0);
    rgb(0x806020);
    _foval(CELL * 2 + 13, 13, 6, 6, 1);
    save(img, "gfx/tiles.bmp");
}

/* A crate and a crate on a goal; black is the mask colour around them. */
static void paintCrates(void) {
    int img = canvas(CELL * 2, CELL, 0x000000);
    int f;
    for (f = 0; f < 2; ++f) {
        int x = f * CELL;
        int body = f ? 0x4caf50 : 0xc8923c;
        int edge = f ? 0x1e5a22 : 0x6a4418;
        rgb(body);
        _frect(x + 2, 2, CELL - 4, CELL - 4, 1);
        rgb(edge);
        _frect(x + 2, 2, CELL - 4, CELL - 4, 0);
        _frect(x + 5, 5, CELL - 10, CELL - 10, 0);
        _fline(x + 5, 5, x + CELL - 6, CELL - 6);
        _fline(x + 5, CELL - 6, x + CELL - 6, 5);
        bevel(x + 3, 3, CELL - 6, CELL - 6, f ? 0x9be79e : 0xf0c27a, edge);
    }
    save(img, "gfx/crates.bmp");
}

/* The keeper facing up, right, down and left. */
static void paintPlayer(void) {
    static const int eyeX[4][2] = {{12, 19}, {19, 23}, {12, 19}, {8, 12}};
    static const int eyeY[4] = {7, 11, 13, 11};
    int img = canvas(CELL * 4, CELL, 0x000000);
    int f;
    for (f = 0; f < 4; ++f) {
        int x = f * CELL;
        rgb(0x2f6fd0); /* body */
        _foval(x + 6, 12, 20, 18, 1);
        rgb(0xffd9b0); /* head */
        _foval(x + 7, 2, 18, 18, 1);
        rgb(0x3a2a1a); /* hair */
        _frect(x + 8, 2, 16, 3, 1);
        if (f != 2) {
            rgb(0x3a2a1a);
            _frect(x + 8, 2, 16, f == 0 ? 12 : 5, 1);
        }
        if (f != 0) {
            rgb(0x101010);
            _frect(x + eyeX[f][0], eyeY[f], 2, 3, 1);
            if (f == 2)
                _frect(x + eyeX[f][1], eyeY[f], 2, 3, 1);
        }
    }
    save(img, "gfx/player.bmp");
}

/* The pattern behind everything, tiled with TileBlock. */
static void paintBackdrop(void) {
    int img = canvas(64, 64, 0x141826);
    int i;
    rgb(0x1b2133);
    for (i = 0; i < 64; i += 8)
        _fline(i, 0, 0, i);
    for (i = 0; i < 64; i += 8)
        _fline(63, i, i, 63);
    save(img, "gfx/backdrop.bmp");
}

/* The title screen's button (rounded ends, masked) and the pointer drawn over it. */
static void paintButtonAndPointer(void) {
    int img = canvas(160, 40, 0x000000);
    int i;
    rgb(0xe0a030);
    _foval(0, 0, 40, 40, 1);
    _foval(120, 0, 40, 40, 1);
    _frect(20, 0, 120, 40, 1);
    rgb(0xffd070);
    _frect(20, 3, 120, 2, 1);
    save(img, "gfx/button.bmp");

    img = canvas(12, 18, 0x000000);
    for (i = 0; i < 12; ++i) {
        rgb(0x202020);
        _frect(0, i, i + 1, 1, 1);
        rgb(0xffffff);
        if (i > 1)
            _frect(1, i, i - 1, 1, 1);
    }
    rgb(0x202020);
    _frect(0, 12, 6, 5, 1);
    rgb(0xffffff);
    _frect(1, 12, 4, 4, 1);
    save(img, "gfx/pointer.bmp");
}

/* ---- sounds: 8-bit mono PCM at 22050 Hz ---- */

#define RATE 22050
#define MAX_SAMPLES (RATE * 2)
static unsigned char samples[MAX_SAMPLES];

static void writeText(int f, const char *t) {
    while (*t)
        _fwritebyte(f, *t++);
}

static void writeWav(const char *name, int count) {
    int f = _fwritefile(S(name));
    int i;
    writeText(f, "RIFF");
    _fwriteint(f, 36 + count);
    writeText(f, "WAVEfmt ");
    _fwriteint(f, 16);
    _fwriteshort(f, 1); /* PCM */
    _fwriteshort(f, 1); /* mono */
    _fwriteint(f, RATE);
    _fwriteint(f, RATE);
    _fwriteshort(f, 1);
    _fwriteshort(f, 8);
    writeText(f, "data");
    _fwriteint(f, count);
    for (i = 0; i < count; ++i)
        _fwritebyte(f, samples[i]);
    _fclosefile(f);
}

static void putSample(int i, float v) {
    if (v > 1.0f)
        v = 1.0f;
    if (v < -1.0f)
        v = -1.0f;
    samples[i] = (unsigned char)(int)(128.0f + v * 120.0f);
}

/* A tone that slides from f0 to f1 Hz with an exponential fade, plus some noise. */
static int tone(int at, int ms, float f0, float f1, float noise, float fade) {
    int n = RATE * ms / 1000;
    float phase = 0.0f, level = 0.6f;
    int i;
    for (i = 0; i < n && at + i < MAX_SAMPLES; ++i) {
        float f = f0 + (f1 - f0) * (float)i / (float)n;
        float v = _fsin(phase) * (1.0f - noise) + _frnd(-1.0f, 1.0f) * noise;
        putSample(at + i, v * level);
        phase += 360.0f * f / (float)RATE;
        if (phase >= 360.0f)
            phase -= 360.0f;
        level *= fade;
    }
    return at + i;
}

static void makeSounds(void) {
    int n;
    _fseedrnd(7);
    n = tone(0, 60, 180.0f, 90.0f, 0.3f, 0.9990f);
    writeWav("sfx/step.wav", n);
    n = tone(0, 160, 90.0f, 70.0f, 0.6f, 0.9996f);
    writeWav("sfx/push.wav", n);
    n = tone(0, 90, 880.0f, 880.0f, 0.0f, 0.9997f);
    n = tone(n, 160, 1320.0f, 1320.0f, 0.0f, 0.9997f);
    writeWav("sfx/goal.wav", n);
    n = tone(0, 120, 523.0f, 523.0f, 0.0f, 0.9999f);
    n = tone(n, 120, 659.0f, 659.0f, 0.0f, 0.9999f);
    n = tone(n, 120, 784.0f, 784.0f, 0.0f, 0.9999f);
    n = tone(n, 360, 1047.0f, 1047.0f, 0.0f, 0.9998f);
    writeWav("sfx/solved.wav", n);
    n = tone(0, 80, 300.0f, 500.0f, 0.1f, 0.9995f);
    writeWav("sfx/undo.wav", n);
}

/* ---- music: a format 0 MIDI file, melody and bass, 8 bars looping ---- */

static unsigned char track[4096];
static int trackLength;

static void put(int b) {
    track[trackLength++] = (unsigned char)b;
}

static void delta(int ticks) {
    int buffer = ticks & 0x7f;
    while ((ticks >>= 7) != 0)
        buffer = (buffer << 8) | 0x80 | (ticks & 0x7f);
    for (;;) {
        put(buffer & 0xff);
        if (buffer & 0x80)
            buffer >>= 8;
        else
            break;
    }
}

static void note(int channel, int key, int ticks, int velocity) {
    delta(0);
    put(0x90 | channel);
    put(key);
    put(velocity);
    delta(ticks);
    put(0x80 | channel);
    put(key);
    put(0);
}

static void makeMusic(void) {
    /* A minor pentatonic tune in eighth notes (0 = rest) over a walking bass, 96 ticks a beat. */
    static const unsigned char melody[] = {
        69, 72, 74, 76, 74, 72, 69, 0, 67, 69, 72, 74, 72, 69, 67, 0,
        64, 67, 69, 72, 69, 67, 64, 67, 69, 0, 72, 0, 69, 0, 0, 0,
        76, 74, 72, 74, 76, 79, 76, 0, 74, 72, 69, 72, 74, 76, 74, 0,
        72, 69, 67, 64, 67, 69, 72, 74, 69, 0, 0, 0, 69, 0, 0, 0};
    static const unsigned char bass[] = {45, 45, 43, 43, 40, 40, 45, 45, 41, 41, 43, 43, 45, 40, 45, 45};
    int f, i;
    trackLength = 0;
    delta(0); /* tempo: 500000 microseconds a beat */
    put(0xff);
    put(0x51);
    put(3);
    put(0x07);
    put(0xa1);
    put(0x20);
    delta(0); /* melody: vibraphone; bass: acoustic bass */
    put(0xc0);
    put(11);
    delta(0);
    put(0xc1);
    put(32);
    for (i = 0; i < 64; ++i) {
        /* each bass note is two beats: start it with every fourth eighth */
        if (i % 4 == 0) {
            delta(0);
            put(0x91);
            put(bass[i / 4]);
            put(80);
        }
        if (melody[i]) {
            note(0, melody[i], 48, 96);
        } else {
            delta(48);
            put(0xb0); /* a harmless controller change keeps the time moving through rests */
            put(7);
            put(100);
        }
        if (i % 4 == 3) {
            delta(0);
            put(0x81);
            put(bass[i / 4]);
            put(0);
        }
    }
    delta(0);
    put(0xff);
    put(0x2f);
    put(0);

    f = _fwritefile(S("music/theme.mid"));
    writeText(f, "MThd");
    _fwritebyte(f, 0);
    _fwritebyte(f, 0);
    _fwritebyte(f, 0);
    _fwritebyte(f, 6);
    _fwritebyte(f, 0); /* format 0 */
    _fwritebyte(f, 0);
    _fwritebyte(f, 0); /* one track */
    _fwritebyte(f, 1);
    _fwritebyte(f, 0); /* 96 ticks a beat */
    _fwritebyte(f, 96);
    writeText(f, "MTrk");
    _fwritebyte(f, (trackLength >> 24) & 255);
    _fwritebyte(f, (trackLength >> 16) & 255);
    _fwritebyte(f, (trackLength >> 8) & 255);
    _fwritebyte(f, trackLength & 255);
    for (i = 0; i < trackLength; ++i)
        _fwritebyte(f, track[i]);
    _fclosefile(f);
}

void __MAIN(void) {
    _fgraphics(320, 240, 0);
    _fcreatedir(S("gfx"));
    _fcreatedir(S("sfx"));
    _fcreatedir(S("music"));
    paintTiles();
    paintCrates();
    paintPlayer();
    paintBackdrop();
    paintButtonAndPointer();
    makeSounds();
    makeMusic();
}
