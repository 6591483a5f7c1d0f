/* Boxworks: push every crate onto a goal. A tile-based puzzle game written against the runtime the
 * way a compiled game uses it: a 640 x 480 double-buffered frame loop paced by a frame timer,
 * pictures, sounds, music and level files from the folders beside the game, a high-score table in
 * scores.dat, keyboard and mouse.
 *
 * Keys: arrows or W A S D move, U or Backspace undoes, R restarts the level, Escape ends the run.
 * Mouse: a click moves the keeper one step towards the clicked tile. On the title screen, Enter,
 * Space or a click on "Play" starts, Escape quits.
 *
 * Under the development host's trace, every 60 frames and when a level is solved the game reports
 * its frame time: id 9000 with the mean frame time in microseconds, id 9001 with the longest frame
 * in milliseconds. */
#include "korva.h"
#include "korva_cmds.h"
#include "korva_img.h"
#include "korva_input.h"
#include "korva_sound.h"

/* The play field is COLS x CELL = 640 pixels wide and ROWS x CELL = 416 pixels tall, which is
   exactly the HEIGHT left below the HUD band of 64 pixels. */
#define WIDTH 640
#define HEIGHT 480
#define CELL 32
#define COLS 20
#define ROWS 13
#define HUD 64
#define MAX_LEVELS 9
#define MAX_MESSAGES 6
/* Moves past this many in one level are still made but no longer recorded for undo. */
#define MAX_UNDO 4000
#define SCORES 5
#define NAME_LENGTH 12

/* DirectInput-numbered scan codes */
enum {
    KEY_ESCAPE = 1, KEY_BACKSPACE = 14, KEY_W = 17, KEY_R = 19, KEY_U = 22, KEY_ENTER = 28,
    KEY_A = 30, KEY_S = 31, KEY_D = 32, KEY_SPACE = 57, KEY_UP = 200, KEY_LEFT = 203,
    KEY_RIGHT = 205, KEY_DOWN = 208
};

/* Screen states: the main loop draws the title, the name entry, or the level (for PLAY and SOLVED)
   according to this value. */
enum { TITLE, PLAY, SOLVED, ENTRY };
/* VOID is 0, so cleared tile arrays start as void; fillFloor turns the void the keeper can reach
   into FLOOR. */
enum { VOID, FLOOR, WALL, GOAL };
/* Clockwise order indexes stepX and stepY, and the same value picks the keeper picture's frame in
   drawLevel (4 frames are loaded). */
enum { UP, RIGHT, DOWN, LEFT };
static const int stepX[4] = {0, 1, 0, -1};
static const int stepY[4] = {-1, 0, 1, 0};

/* ---- assets ---- */

static int tiles, crates, keeper, backdrop, button, pointer;
static int sndStep, sndPush, sndGoal, sndSolved, sndUndo;
static int bigFont, hudFont;
static int musicOn;

/* Problems found while loading, shown on the title screen. */
static RtString *messages[MAX_MESSAGES];
static int messageCount;

/* Keeps only the first MAX_MESSAGES problems; the text of any later one is released at once. */
static void problem(RtString *text) {
    if (messageCount < MAX_MESSAGES)
        __kvStrStore(&messages[messageCount++], text);
    else
        __kvStrRelease(text);
}

static int picture(const char *file, int frames) {
    /* Several frames are cut from one picture as a strip of CELL x CELL pieces; a failed load
       gives 0, which the drawing code checks for. */
    int img = frames > 1 ? _floadanimimage(S(file), CELL, CELL, 0, frames) : _floadimage(S(file));
    if (!img)
        problem(__kvStrConcat(S("Missing or unreadable picture: "), S(file)));
    return img;
}

static int sound(const char *file) {
    int snd = _floadsound(S(file));
    if (!snd)
        problem(__kvStrConcat(S("Missing or unreadable sound: "), S(file)));
    return snd;
}

static void loadAssets(void) {
    tiles = picture("gfx/tiles.bmp", 3);
    crates = picture("gfx/crates.bmp", 2);
    keeper = picture("gfx/player.bmp", 4);
    backdrop = picture("gfx/backdrop.bmp", 1);
    button = picture("gfx/button.bmp", 1);
    pointer = picture("gfx/pointer.bmp", 1);
    sndStep = sound("sfx/step.wav");
    sndPush = sound("sfx/push.wav");
    sndGoal = sound("sfx/goal.wav");
    sndSolved = sound("sfx/solved.wav");
    sndUndo = sound("sfx/undo.wav");
    bigFont = _floadfont(S("arial"), 48, 1, 0, 0);
    hudFont = _floadfont(S("arial"), 18, 1, 0, 0);
    /* Any file type other than 1 counts as missing, and then the music is never started. */
    if (_ffiletype(S("music/theme.mid")) != 1)
        problem(S("Missing music: music/theme.mid"));
    else
        musicOn = 1;
}

/* ---- levels ---- */

static unsigned char levelTiles[MAX_LEVELS][ROWS][COLS]; /* VOID, FLOOR, WALL, GOAL */
static unsigned char levelCrates[MAX_LEVELS][ROWS][COLS];
static int levelWidth[MAX_LEVELS], levelHeight[MAX_LEVELS];
static int levelStartX[MAX_LEVELS], levelStartY[MAX_LEVELS];
static RtString *levelTitle[MAX_LEVELS];
static int levelCount;

static RtString *levelFile(int n) {
    return __kvStrConcat(__kvStrConcat(S("levels/level"), __kvStrFromInt(n)), S(".txt"));
}

static void badLevel(int n, RtString *why) {
    problem(__kvStrConcat(__kvStrConcat(levelFile(n), S(": ")), why));
}

/* Marks the floor the keeper can reach; returns 0 when it reaches the edge (the level is open). */
static int fillFloor(int l) {
    /* Static work arrays: each cell is queued at most once (seen is set when queued), so ROWS *
       COLS entries always suffice. */
    static int queue[ROWS * COLS];
    static unsigned char seen[ROWS][COLS];
    int head = 0, tail = 0, x, y, d;
    for (y = 0; y < ROWS; ++y)
        for (x = 0; x < COLS; ++x)
            seen[y][x] = 0;
    /* Breadth-first walk from the keeper's start through every tile that is not a wall; crates do
       not block it. */
    queue[tail++] = levelStartY[l] * COLS + levelStartX[l];
    seen[levelStartY[l]][levelStartX[l]] = 1;
    while (head < tail) {
        int at = queue[head++];
        x = at % COLS;
        y = at / COLS;
        /* Stopping as soon as a tile on the level's outer row or column is reached also keeps the
           neighbour lookups below within the arrays. */
        if (x == 0 || y == 0 || x == levelWidth[l] - 1 || y == levelHeight[l] - 1)
            return 0;
        /* Only void inside the walls becomes floor; void outside stays undrawn. */
        if (levelTiles[l][y][x] == VOID)
            levelTiles[l][y][x] = FLOOR;
        for (d = 0; d < 4; ++d) {
            int nx = x + stepX[d], ny = y + stepY[d];
            if (!seen[ny][nx] && levelTiles[l][ny][nx] != WALL) {
                seen[ny][nx] = 1;
                queue[tail++] = ny * COLS + nx;
            }
        }
    }
    /* crates and goals the keeper cannot reach make the level unsolvable */
    for (y = 0; y < ROWS; ++y)
        for (x = 0; x < COLS; ++x)
            if ((levelCrates[l][y][x] || levelTiles[l][y][x] == GOAL) && !seen[y][x])
                return 0;
    return 1;
}

/* Reads levels/levelN.txt: ';' starts a comment line (the first one names the level); '#' wall,
 * ' ' floor, '.' goal, '$' crate, '*' crate on a goal, '@' keeper, '+' keeper on a goal. Returns 1
 * for a good level, 0 after reporting what is wrong. */
static int readLevel(int n, int l) {
    /* x and y are the cursor in tiles; comment and lineStart track whether the current line is a
       ';' line and whether nothing has been read on it yet. */
    int file, x = 0, y = 0, c, keepers = 0, crateCount = 0, goals = 0, comment = 0, lineStart = 1;
    int width = 0;
    RtString *name = levelFile(n);
    /* A file that does not exist gives -1, told apart from 0 (a bad level) by loadLevels. */
    if (_ffiletype(__kvStrLoad(&name)) != 1) {
        __kvStrRelease(name);
        return -1;
    }
    file = _freadfile(name);
    if (!file) {
        badLevel(n, S("cannot be opened"));
        return 0;
    }
    /* Clears this slot, since a slot may still hold a level read earlier. */
    for (y = 0; y < ROWS; ++y)
        for (x = 0; x < COLS; ++x)
            levelTiles[l][y][x] = levelCrates[l][y][x] = 0;
    /* The empty title marks that no name line has been read, so only the first comment line
       becomes the name. */
    __kvStrStore(&levelTitle[l], S(""));
    x = y = 0;
    while (!_feof(file)) {
        c = _freadbyte(file);
        if (c == '\r')
            continue;
        if (lineStart && c == ';') {
            comment = 1;
            /* Reads the rest of that line into the title, dropping leading spaces and '\r'; e.g.
               ";  Warehouse" gives "Warehouse". */
            if (levelTitle[l] == 0 || _flen(__kvStrLoad(&levelTitle[l])) == 0) {
                /* the level's name: the rest of its first comment line */
                RtString *title = S("");
                while (!_feof(file) && (c = _freadbyte(file)) != '\n')
                    if (c != '\r' && (c != ' ' || _flen(__kvStrLoad(&title)) > 0))
                        title = __kvStrConcat(title, _fchr(c));
                __kvStrStore(&levelTitle[l], title);
                comment = 0;
                lineStart = 1;
            }
            continue;
        }
        lineStart = 0;
        if (c == '\n') {
            /* Empty lines and comment lines do not take a row, so y counts tile rows only, and the
               line number in an error message counts only those rows. */
            if (!comment && x > 0)
                ++y;
            x = 0;
            comment = 0;
            lineStart = 1;
            continue;
        }
        if (comment)
            continue;
        /* Checked before writing, so a 21st column or 14th row is reported instead of written past
           the arrays. */
        if (x >= COLS || y >= ROWS) {
            _fclosefile(file);
            badLevel(n, S("is larger than 20 x 13 tiles"));
            return 0;
        }
        switch (c) {
        case '#': levelTiles[l][y][x] = WALL; break;
        /* These leave the tile VOID; fillFloor makes it floor when the keeper can reach it. */
        case ' ': case '-': case '_': break;
        case '.': levelTiles[l][y][x] = GOAL; ++goals; break;
        case '$': levelCrates[l][y][x] = 1; ++crateCount; break;
        /* A crate that starts on a goal counts as both a crate and a goal, keeping the two counts
           comparable. */
        case '*': levelTiles[l][y][x] = GOAL; levelCrates[l][y][x] = 1; ++goals; ++crateCount; break;
        case '+': levelTiles[l][y][x] = GOAL; ++goals; /* fall through */
        case '@': levelStartX[l] = x; levelStartY[l] = y; ++keepers; break;
        default:
            _fclosefile(file);
            badLevel(n, __kvStrConcat(__kvStrConcat(S("line "), __kvStrFromInt(y + 1)),
                                      c > 32 && c < 127
                                          ? __kvStrConcat(__kvStrConcat(S(": unknown tile '"), _fchr(c)), S("'"))
                                          : __kvStrConcat(S(": unknown tile code "), __kvStrFromInt(c))));
            return 0;
        }
        ++x;
        /* The width is the longest row, so shorter rows are padded with void. */
        if (x > width)
            width = x;
    }
    _fclosefile(file);
    /* A last row without a closing newline still counts. */
    if (x > 0)
        ++y;
    levelWidth[l] = width;
    levelHeight[l] = y;
    if (keepers != 1) {
        badLevel(n, keepers ? S("has more than one keeper") : S("has no keeper ('@')"));
        return 0;
    }
    /* Each crate needs its own goal: e.g. 3 crates and 4 goals are rejected, as is a level with no
       crate. */
    if (crateCount == 0 || crateCount != goals) {
        badLevel(n, __kvStrConcat(__kvStrConcat(__kvStrConcat(S("has "), __kvStrFromInt(crateCount)),
                                                 __kvStrConcat(S(" crates and "), __kvStrFromInt(goals))),
                                  S(" goals")));
        return 0;
    }
    if (!fillFloor(l)) {
        badLevel(n, S("is not closed by walls"));
        return 0;
    }
    return 1;
}

static void loadLevels(void) {
    int n, result;
    for (n = 1; n <= MAX_LEVELS; ++n) {
        /* Good levels fill consecutive slots from 0; the first missing file ends the list, and
           only a missing level 1 is reported. */
        result = readLevel(n, levelCount);
        if (result < 0) {
            if (n == 1)
                problem(S("Missing level file: levels/level1.txt"));
            break;
        }
        if (result == 0)
            break; /* the levels after a bad one stay locked */
        ++levelCount;
    }
}

/* ---- high scores ---- */

static RtString *scoreName[SCORES];
static int scoreValue[SCORES], scoreLevels[SCORES], scoreCount;

static void loadScores(void) {
    int file, count, i;
    scoreCount = 0;
    if (_ffiletype(S("scores.dat")) != 1)
        return;
    file = _freadfile(S("scores.dat"));
    if (!file)
        return;
    count = _freadint(file);
    /* A count outside 0..SCORES, or a file bigger than 4 + count x 76 bytes (384 bytes for 5
       entries), discards the whole table. */
    if (count < 0 || count > SCORES || _ffilesize(S("scores.dat")) > 4 + count * (12 + 64)) {
        problem(S("scores.dat is damaged: a new table is started"));
        _fclosefile(file);
        return;
    }
    for (i = 0; i < count; ++i) {
        /* Names are cut to NAME_LENGTH characters on loading. */
        __kvStrStore(&scoreName[i], _fleft(_freadstring(file), NAME_LENGTH));
        scoreValue[i] = _freadint(file);
        scoreLevels[i] = _freadint(file);
    }
    _fclosefile(file);
    scoreCount = count;
}

static void saveScores(void) {
    int file = _fwritefile(S("scores.dat"));
    int i;
    if (!file) {
        problem(S("scores.dat cannot be written"));
        return;
    }
    /* The file holds the count, then for each entry the name, the score and the number of levels
       solved, in the order loadScores reads them. */
    _fwriteint(file, scoreCount);
    for (i = 0; i < scoreCount; ++i) {
        _fwritestring(file, __kvStrLoad(&scoreName[i]));
        _fwriteint(file, scoreValue[i]);
        _fwriteint(file, scoreLevels[i]);
    }
    _fclosefile(file);
}

static int qualifies(int score) {
    /* A full table needs strictly more than its lowest score, so a tie with the fifth place does
       not enter; a zero score never does. */
    return score > 0 && (scoreCount < SCORES || score > scoreValue[SCORES - 1]);
}

static void addScore(RtString *name, int score, int levels) {
    /* With room left, the entry grows the table; when full it replaces the last place. Entries
       with lower scores shift down one, so the table stays sorted from highest, and a new score
       goes below any equal ones. */
    int i = scoreCount < SCORES ? scoreCount++ : SCORES - 1;
    for (; i > 0 && scoreValue[i - 1] < score; --i) {
        __kvStrStore(&scoreName[i], __kvStrLoad(&scoreName[i - 1]));
        scoreValue[i] = scoreValue[i - 1];
        scoreLevels[i] = scoreLevels[i - 1];
    }
    __kvStrStore(&scoreName[i], name);
    scoreValue[i] = score;
    scoreLevels[i] = levels;
}

/* ---- the game ---- */

static int state, level, runScore, levelsSolved, levelScore;
/* The crates of the level being played; levelCrates keeps the start layout for restarting. */
static unsigned char crate[ROWS][COLS];
static int px, py, facing, moves, pushes, cratesLeft;
static unsigned char undoDir[MAX_UNDO], undoPushed[MAX_UNDO];
static int undoCount;
static int originX, originY;
static int repeatAt[4];
static char typed[NAME_LENGTH + 1];
static int typedLength;
/* frameMs holds the mean frame time in microseconds, frameSum and frameMax milliseconds since the
   last report. */
static int frameMs, frameMax, frameSum, frameCount, lastFrame;
static int scroll;

static void reportFrames(void);

/* Changes screens. Presses made for the old screen must not act on the new one. */
static void enter(int newState) {
    state = newState;
    /* Discards waiting key presses and a waiting click (the result of _fmousehit is thrown away). */
    _fflushkeys();
    _fmousehit(1);
}

/* The window title says where the player is; during a level it counts the moves. A new title is
 * given to the window once the frame that shows the change is on the screen. */
static RtString *pendingTitle;

static void setTitle(const char *what) {
    /* With no text the title is just the game's name. */
    __kvStrStore(&pendingTitle, what ? __kvStrConcat(S("Boxworks - "), S(what)) : S("Boxworks"));
}

static void levelTitleBar(void) {
    RtString *t = __kvStrConcat(S("Boxworks - Level "), __kvStrFromInt(level + 1));
    if (state == SOLVED)
        t = __kvStrConcat(t, S(" solved"));
    /* E.g. "Boxworks - Level 3 solved - 41 moves"; one move reads "1 move". */
    __kvStrStore(&pendingTitle, __kvStrConcat(__kvStrConcat(t, S(" - ")),
                                              __kvStrConcat(__kvStrFromInt(moves), moves == 1 ? S(" move") : S(" moves"))));
}

static void startLevel(int l) {
    int x, y;
    level = l;
    for (y = 0; y < ROWS; ++y)
        for (x = 0; x < COLS; ++x)
            crate[y][x] = levelCrates[l][y][x];
    px = levelStartX[l];
    py = levelStartY[l];
    facing = DOWN;
    moves = pushes = undoCount = 0;
    cratesLeft = 0;
    /* Counts crates not standing on a goal; the level is solved when this reaches 0. */
    for (y = 0; y < ROWS; ++y)
        for (x = 0; x < COLS; ++x)
            if (crate[y][x] && levelTiles[l][y][x] != GOAL)
                ++cratesLeft;
    /* Centres the level below the HUD: 10 x 8 tiles give originX (640 - 320) / 2 = 160 and originY
       64 + (416 - 256) / 2 = 144. */
    originX = (WIDTH - levelWidth[l] * CELL) / 2;
    originY = HUD + (HEIGHT - HUD - levelHeight[l] * CELL) / 2;
    /* Called last because it clears input, and levelTitleBar reads the new state and counts. */
    enter(PLAY);
    levelTitleBar();
}

/* Plays a sound panned to where the keeper stands, with a little variation in pitch. */
static void effect(int snd, int varied) {
    if (!snd)
        return;
    /* Pan runs from -1 at the left edge to 1 at the right: a keeper in column 0 with originX 160
       gives (160 + 16 - 320) / 320 = -0.45. */
    _fsoundpan(snd, (float)(originX + px * CELL + CELL / 2 - WIDTH / 2) / (float)(WIDTH / 2));
    /* Varied sounds play at a random rate between 40000 and 48000, others at 44100. */
    _fsoundpitch(snd, varied ? (int)_frnd(40000.0f, 48000.0f) : 44100);
    _fplaysound(snd);
}

static void endRun(void) {
    /* A run that scores a place goes to name entry with an empty name; otherwise straight back to
       the title. */
    if (qualifies(runScore)) {
        enter(ENTRY);
        typedLength = 0;
        typed[0] = 0;
        setTitle("New high score");
    } else {
        enter(TITLE);
        setTitle(0);
    }
}

static void move(int d) {
    int nx = px + stepX[d], ny = py + stepY[d];
    int pushed = 0;
    /* The keeper turns to face the direction even when a wall or a blocked crate stops the step. */
    facing = d;
    if (levelTiles[level][ny][nx] == WALL)
        return;
    if (crate[ny][nx]) {
        int cx = nx + stepX[d], cy = ny + stepY[d];
        if (levelTiles[level][cy][cx] == WALL || crate[cy][cx])
            return;
        crate[ny][nx] = 0;
        crate[cy][cx] = 1;
        /* Adds 1 when the crate leaves a goal and subtracts 1 when it lands on one; goal to goal
           leaves the count unchanged. */
        cratesLeft += (levelTiles[level][ny][nx] == GOAL) - (levelTiles[level][cy][cx] == GOAL);
        pushed = 1;
        ++pushes;
    }
    px = nx;
    py = ny;
    ++moves;
    if (undoCount < MAX_UNDO) {
        undoDir[undoCount] = (unsigned char)d;
        undoPushed[undoCount++] = (unsigned char)pushed;
    }
    /* Only a push can finish a level, so a plain step never needs this check. */
    if (pushed && cratesLeft == 0) {
        /* E.g. 45 moves score 1000 - 450 = 550; 90 moves or more score the floor of 100. */
        levelScore = 1000 - 10 * moves;
        if (levelScore < 100)
            levelScore = 100;
        runScore += levelScore;
        ++levelsSolved;
        enter(SOLVED);
        effect(sndSolved, 0);
        /* Reports the frames measured so far in this window, so the timing shows up when each
           level is solved. */
        reportFrames();
    } else if (pushed && levelTiles[level][py + stepY[d]][px + stepX[d]] == GOAL) {
        effect(sndGoal, 0);
    } else {
        effect(pushed ? sndPush : sndStep, 1);
    }
    levelTitleBar();
}

static void undo(void) {
    int d, bx, by;
    if (undoCount == 0)
        return;
    --undoCount;
    d = undoDir[undoCount];
    /* A recorded push means the crate is now one step ahead of the keeper in direction d; it goes
       back onto the keeper's tile before the keeper steps back. */
    if (undoPushed[undoCount]) {
        bx = px + stepX[d];
        by = py + stepY[d];
        crate[by][bx] = 0;
        crate[py][px] = 1;
        cratesLeft += (levelTiles[level][by][bx] == GOAL) - (levelTiles[level][py][px] == GOAL);
        --pushes;
    }
    px -= stepX[d];
    py -= stepY[d];
    facing = d;
    --moves;
    effect(sndUndo, 0);
    levelTitleBar();
}

/* One step for each press, and repeated steps while a key is held. */
static int direction(int d, int key1, int key2) {
    /* A new press steps at once and holds off repeating for 250 ms; after that a held key steps
       every 110 ms. */
    int now = _fmillisecs();
    /* | rather than || so that both keys' hits are asked for every time. */
    if (_fkeyhit(key1) | _fkeyhit(key2)) {
        repeatAt[d] = now + 250;
        return 1;
    }
    /* Comparing the difference rather than the two times stays right when the millisecond count
       wraps. */
    if ((_fkeydown(key1) || _fkeydown(key2)) && now - repeatAt[d] >= 0) {
        repeatAt[d] = now + 110;
        return 1;
    }
    return 0;
}

static void playInput(void) {
    if (_fkeyhit(KEY_ESCAPE)) {
        endRun();
        return;
    }
    /* startLevel clears pending input through enter, so presses read after a restart in the same
       frame find nothing. */
    if (_fkeyhit(KEY_R))
        startLevel(level);
    if (_fkeyhit(KEY_U) | _fkeyhit(KEY_BACKSPACE))
        undo();
    /* At most one step a frame; when several directions fire, the earlier in this order wins. */
    if (direction(UP, KEY_UP, KEY_W))
        move(UP);
    else if (direction(RIGHT, KEY_RIGHT, KEY_D))
        move(RIGHT);
    else if (direction(DOWN, KEY_DOWN, KEY_S))
        move(DOWN);
    else if (direction(LEFT, KEY_LEFT, KEY_A))
        move(LEFT);
    /* The state check skips the click when a key move this frame has just solved the level. */
    if (state == PLAY && _fmousehit(1)) {
        /* Offset from the keeper in tiles; the larger axis picks the step, a tie goes vertical: a
           click 3 tiles right and 1 up steps RIGHT. */
        int tx = (_fmousex() - originX) / CELL - px, ty = (_fmousey() - originY) / CELL - py;
        int ax = tx < 0 ? -tx : tx, ay = ty < 0 ? -ty : ty;
        /* Integer division rounds towards zero, so clicks just left of or above the level would
           otherwise land in column or row 0. */
        if (_fmousex() >= originX && _fmousey() >= originY && (ax || ay))
            move(ax > ay ? (tx > 0 ? RIGHT : LEFT) : (ty > 0 ? DOWN : UP));
    }
}

/* ---- drawing ---- */

static void background(void) {
    if (backdrop) {
        /* Scrolls diagonally, vertically at half speed; scroll repeats every 64 frames. */
        _ftileblock(backdrop, -scroll, -scroll / 2, 0);
    } else {
        _fclscolor(20, 24, 38);
        _fcls();
    }
}

static void drawLevel(void) {
    int x, y;
    for (y = 0; y < levelHeight[level]; ++y)
        for (x = 0; x < levelWidth[level]; ++x) {
            int t = levelTiles[level][y][x];
            int sx = originX + x * CELL, sy = originY + y * CELL;
            /* Tile frames: 0 floor, 1 wall, 2 goal. A crate on a goal uses its second frame. */
            if (t == WALL)
                _fdrawblock(tiles, sx, sy, 1);
            else if (t != VOID)
                _fdrawblock(tiles, sx, sy, t == GOAL ? 2 : 0);
            if (crate[y][x])
                _fdrawimage(crates, sx, sy, t == GOAL);
        }
    _fdrawimage(keeper, originX + px * CELL, originY + py * CELL, facing);
}

static void font(int f) {
    if (f)
        _fsetfont(f);
}

static void hud(void) {
    RtString *line;
    _fcolor(10, 12, 20);
    /* The dark band stops 16 pixels short of HUD. */
    _frect(0, 0, WIDTH, HUD - 16, 1);
    font(hudFont);
    _fcolor(240, 200, 80);
    line = __kvStrConcat(__kvStrConcat(S("Level "), __kvStrFromInt(level + 1)), S(": "));
    _ftext(12, 6, __kvStrConcat(line, __kvStrLoad(&levelTitle[level])), 0, 0);
    _fcolor(220, 220, 230);
    line = __kvStrConcat(__kvStrConcat(S("Moves "), __kvStrFromInt(moves)),
                         __kvStrConcat(S("   Pushes "), __kvStrFromInt(pushes)));
    _ftext(12, 26, line, 0, 0);
    /* Right-aligned by the width of a six-digit sample, so the text does not move as the score
       grows. */
    _ftext(WIDTH - 12 - _fstringwidth(S("Score 000000")), 6,
           __kvStrConcat(S("Score "), __kvStrFromInt(runScore)), 0, 0);
    _fcolor(120, 130, 150);
    /* Shown in milliseconds with one decimal: frameMs 16666 gives 16 and 16666 / 100 % 10 = 6,
       "16.6 ms a frame". Nothing shows before the first report. */
    if (frameMs > 0)
        _ftext(WIDTH - 12 - _fstringwidth(S("000.0 ms a frame")), 26,
           __kvStrConcat(__kvStrConcat(__kvStrFromInt(frameMs / 1000), S(".")),
                         __kvStrConcat(__kvStrFromInt(frameMs / 100 % 10), S(" ms a frame"))),
           0, 0);
    _fcolor(120, 130, 150);
    _ftext(WIDTH / 2, HEIGHT - 20, S("Arrows move   U undo   R restart   Esc end"), 1, 0);
}

static void banner(RtString *top, RtString *bottom) {
    _fcolor(10, 12, 20);
    _frect(WIDTH / 2 - 200, HEIGHT / 2 - 50, 400, 100, 1);
    _fcolor(240, 200, 80);
    _frect(WIDTH / 2 - 200, HEIGHT / 2 - 50, 400, 100, 0);
    font(hudFont);
    _ftext(WIDTH / 2, HEIGHT / 2 - 24, top, 1, 0);
    _fcolor(220, 220, 230);
    _ftext(WIDTH / 2, HEIGHT / 2 + 8, bottom, 1, 0);
}

static int canPlay(void) {
    /* A level and the tile, crate and keeper pictures are needed; the other assets are checked
       where they are drawn. */
    return levelCount > 0 && tiles && crates && keeper;
}

static void titleScreen(void) {
    int bx = WIDTH / 2 - 80, by = 190, mx = _fmousex(), my = _fmousey(), over, i;
    background();
    font(bigFont);
    _fcolor(90, 50, 20);
    _ftext(WIDTH / 2 + 3, 63, S("BOXWORKS"), 1, 1);
    _fcolor(240, 190, 70);
    _ftext(WIDTH / 2, 60, S("BOXWORKS"), 1, 1);
    font(hudFont);
    _fcolor(200, 200, 215);
    _ftext(WIDTH / 2, 110, S("Push every crate onto a goal."), 1, 0);
    _ftext(WIDTH / 2, 132, __kvStrConcat(__kvStrFromInt(levelCount), S(" levels")), 1, 0);

    /* the Play button lights up while the pointer's own pixels touch it */
    if (button && pointer)
        over = _fimagescollide(pointer, mx, my, 0, button, bx, by, 0);
    else
        over = _frectsoverlap(mx, my, 1, 1, bx, by, 160, 40);
    /* Drawn without a picture as a plain 160 x 40 rectangle, the same area the fallback hit test
       uses. */
    if (button)
        _fdrawimage(button, bx, by, 0);
    else {
        _fcolor(224, 160, 48);
        _frect(bx, by, 160, 40, 1);
    }
    _fcolor(over ? 255 : 40, over ? 255 : 30, over ? 255 : 10);
    _ftext(WIDTH / 2, by + 20, canPlay() ? S("Play") : S("Cannot play"), 1, 1);

    _fcolor(240, 200, 80);
    _ftext(WIDTH / 2, 250, S("Best keepers"), 1, 0);
    for (i = 0; i < SCORES; ++i) {
        int y = 276 + i * 22;
        _fcolor(200, 200, 215);
        _ftext(WIDTH / 2 - 150, y, __kvStrConcat(__kvStrFromInt(i + 1), S(".")), 0, 0);
        if (i < scoreCount) {
            _ftext(WIDTH / 2 - 120, y, __kvStrLoad(&scoreName[i]), 0, 0);
            _ftext(WIDTH / 2 + 150 - _fstringwidth(__kvStrFromInt(scoreValue[i])), y,
                   __kvStrFromInt(scoreValue[i]), 0, 0);
        } else {
            _ftext(WIDTH / 2 - 120, y, S("---"), 0, 0);
        }
    }
    _fcolor(255, 110, 90);
    /* More than four messages move the list up 16 pixels so it stays above the bottom edge. */
    for (i = 0; i < messageCount; ++i)
        _ftext(WIDTH / 2, 396 + i * 16 - (messageCount > 4 ? 16 : 0), __kvStrLoad(&messages[i]), 1, 0);
    if (messageCount == 0) {
        _fcolor(120, 130, 150);
        _ftext(WIDTH / 2, HEIGHT - 24, S("Enter or click Play to start, Esc to quit"), 1, 0);
    }
    if (pointer)
        _fdrawimage(pointer, mx, my, 0);

    if (_fkeyhit(KEY_ESCAPE))
        _fend();
    /* The click only counts over the button; starting also needs canPlay, so a run can never begin
       without levels. */
    if ((_fkeyhit(KEY_ENTER) | _fkeyhit(KEY_SPACE) | (_fmousehit(1) && over)) && canPlay()) {
        runScore = 0;
        levelsSolved = 0;
        startLevel(0);
    }
}

static void entryScreen(void) {
    int c;
    background();
    /* Handles all characters typed since the last frame; Enter (13) saves at once, even with more
       typed after it. */
    while ((c = _fgetkey()) != 0) {
        if (c == 13) {
            /* An empty name is stored as "KEEPER". */
            addScore(typedLength ? S(typed) : S("KEEPER"), runScore, levelsSolved);
            saveScores();
            enter(TITLE);
            setTitle(0);
            return;
        }
        if (c == 8 && typedLength > 0)
            typed[--typedLength] = 0;
        else if (c >= 32 && c < 127 && typedLength < NAME_LENGTH) {
            typed[typedLength++] = (char)c;
            typed[typedLength] = 0;
        }
    }
    banner(__kvStrConcat(S("New high score: "), __kvStrFromInt(runScore)),
           __kvStrConcat(__kvStrConcat(S("Your name: "), S(typed)), S("_")));
}

/* Reports the frames measured since the last report: mean length in microseconds, longest in
 * milliseconds. */
static void reportFrames(void) {
    if (frameCount == 0)
        return;
    /* Milliseconds to mean microseconds: 60 frames summing 1000 ms give 1000 x 1000 / 60 = 16666. */
    frameMs = frameSum * 1000 / frameCount;
    __kvDebugStmt(9000, frameMs);
    __kvDebugStmt(9001, frameMax);
    frameSum = frameCount = frameMax = 0;
}

/* Measures the frame time the way a player sees it: from one frame's start to the next. */
static void measureFrame(void) {
    int now = _fmillisecs(), length = now - lastFrame;
    lastFrame = now;
    /* A gap over a second is left out of the figures; lastFrame has already moved on, so the next
       frame measures normally. */
    if (length > 1000)
        return; /* the first frame, or the program was paused */
    frameSum += length;
    if (length > frameMax)
        frameMax = length;
    if (++frameCount == 60)
        reportFrames();
}

void __MAIN(void) {
    int timer, frame = 0;
    _fapptitle(S("Boxworks - loading"));
    /* Uses 32-bit colour when the 640 x 480 mode has it, otherwise passes 0 for the depth. */
    _fgraphics(WIDTH, HEIGHT, _fgfxmodeexists(WIDTH, HEIGHT, 32) ? 32 : 0);
    _fsetbuffer(_fbackbuffer());
    loadAssets();
    loadLevels();
    loadScores();
    timer = _fcreatetimer(60);
    lastFrame = _fmillisecs();
    /* If the tune fails to start, the restart check below never runs. */
    if (musicOn && !_fplaymusic(S("music/theme.mid")))
        musicOn = 0;
    state = TITLE;
    setTitle(0);
    for (;;) {
        measureFrame();
        scroll = (scroll + 1) % 64;
        if (state == TITLE) {
            titleScreen();
        } else if (state == ENTRY) {
            entryScreen();
        } else {
            if (state == PLAY)
                playInput();
            background();
            /* playInput may have ended the run this frame (Escape), in which case the level is not
               drawn. */
            if (state != TITLE && state != ENTRY) {
                drawLevel();
                hud();
            }
            if (state == SOLVED) {
                banner(__kvStrConcat(__kvStrConcat(S("Level solved! +"), __kvStrFromInt(levelScore)),
                                     S(" points")),
                       level + 1 < levelCount ? S("Enter: next level") : S("Enter: finish"));
                /* Enter, Space or a click moves on to the next level, or ends the run after the
                   last one. */
                if (_fkeyhit(KEY_ENTER) | _fkeyhit(KEY_SPACE) | _fmousehit(1)) {
                    if (level + 1 < levelCount)
                        startLevel(level + 1);
                    else
                        endRun();
                } else if (_fkeyhit(KEY_ESCAPE)) {
                    endRun();
                }
            }
        }
        /* the tune loops: start it again when it has ended */
        if (musicOn && ++frame % 30 == 0 && !_fmusicplaying())
            _fplaymusic(S("music/theme.mid"));
        _fflip(0);
        _fwaittimer(timer); /* a window shows the new frame in here */
        /* Applied only after the wait, once the frame showing the change is on screen; the pending
           title is then cleared so it is set once. */
        if (pendingTitle) {
            _fapptitle(__kvStrLoad(&pendingTitle));
            __kvStrStore(&pendingTitle, 0);
        }
    }
}
