/* Waits for something to happen on the X display, by listening to the server's events.
 *
 *   xwait window PID [TITLE]  waits until a process shows a top-level window (one whose _NET_WM_PID
 *                             is PID is mapped), with the title TITLE when one is given, and prints
 *                             its id; fails as soon as the process ends. PID 0 with a TITLE: a
 *                             window of any process
 *   xwait title WINDOW        prints the window's title
 *   xwait title WINDOW TEXT   waits until the window's title is TEXT, then prints it; on failure
 *                             prints the last title it saw
 *   xwait size WINDOW         prints the window's width and height
 *   xwait size WINDOW W H     waits until the window is W by H pixels, then prints its width,
 *                             height and place on the screen (x y); on failure the last ones seen
 *   xwait gone WINDOW         waits until the window is destroyed (as when its program ends)
 *   xwait pixel WINDOW X Y RRGGBB
 *                             waits until the window's pixel (X, Y) has the colour RRGGBB (hex),
 *                             then prints it; on failure prints the last colour it saw. The
 *                             pixels are looked at again whenever the window is exposed and
 *                             every 50 ms, since drawing into a window sends no event.
 *
 * Titles are read as window managers show them: _NET_WM_NAME (UTF-8), else WM_NAME converted to
 * UTF-8. The display is $DISPLAY. Exit status: 0 when it happened; 1 when it cannot happen any more
 * (the process ended, the window was destroyed) or did not happen within a minute, a limit that
 * only keeps a broken test from hanging; 2 on a usage error or when the display cannot be opened.
 * No window manager runs on the test server, so top-level windows are the root's children. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define SAFETY_NET_MS 60000

static Display *display;
static Atom netWmPid, netWmName, utf8String;

/* Windows may vanish between learning of them and asking about them: such errors are expected. */
static int ignoreErrors(Display *d, XErrorEvent *e) {
    (void)d;
    (void)e;
    return 0;
}

static long long nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* A descriptor that becomes readable when process `pid` ends (-1 when the kernel cannot give one). */
static int processEndFd(long pid) {
#ifdef SYS_pidfd_open
    return (int)syscall(SYS_pidfd_open, (pid_t)pid, 0);
#else
    (void)pid;
    return -1;
#endif
}

/* Whether process `pid` has ended (gone, or a zombie its parent has not collected yet). */
static int processEnded(long pid) {
    char path[64], stat[256];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return 1;
    size_t n = fread(stat, 1, sizeof stat - 1, f);
    fclose(f);
    stat[n] = 0;
    const char *state = strrchr(stat, ')');
    return !state || state[1] == 0 || state[2] == 'Z' || state[2] == 'X';
}

/* Waits for the next events from the server, or for `otherFd` to become readable. Returns 0 when
 * events are pending, 1 when otherFd is readable, -1 when `deadline` has passed. `checkEveryMs`,
 * when positive, bounds each wait (for a condition that no descriptor reports). */
static int waitForEvents(long long deadline, int otherFd, int checkEveryMs) {
    for (;;) {
        if (XPending(display))
            return 0;
        long long left = deadline - nowMs();
        if (left <= 0)
            return -1;
        struct pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {otherFd, POLLIN, 0}};
        int timeout = checkEveryMs > 0 && checkEveryMs < left ? checkEveryMs : (int)left;
        int ready = poll(fds, otherFd >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready > 0 && fds[0].revents)
            continue; /* events first: what happened on the display before the other thing counts */
        if (otherFd >= 0 && fds[1].revents)
            return 1;
        if (ready == 0 && checkEveryMs > 0)
            return 1;
    }
}

/* The window's 32-bit CARDINAL property, or -1. */
static long cardinalProperty(Window window, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    long value = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_CARDINAL && format == 32 && count == 1)
        value = (long)*(unsigned long *)data;
    if (data)
        XFree(data);
    return value;
}

static char *titleOf(Window window);

/* Starts listening to `window`, then tells whether it is a mapped window of process `pid` (any
 * process for 0) with the title `title` (any title for NULL). */
static int isShownWindowOf(Window window, long pid, const char *title) {
    XSelectInput(display, window, PropertyChangeMask | StructureNotifyMask);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return 0;
    if (pid != 0 && cardinalProperty(window, netWmPid) != pid)
        return 0;
    if (!title)
        return 1;
    char *actual = titleOf(window);
    int same = strcmp(actual, title) == 0;
    free(actual);
    return same;
}

static int waitForWindow(long pid, const char *title) {
    Window root = DefaultRootWindow(display);
    /* Listen first, then look at what is there: a window that appears in between is seen either way. */
    XSelectInput(display, root, SubstructureNotifyMask);
    Window parent, *children = NULL;
    unsigned int count = 0;
    Window found = None;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == None; ++i)
            if (isShownWindowOf(children[i], pid, title))
                found = children[i];
        if (children)
            XFree(children);
    }
    int ended = pid ? processEndFd(pid) : -1;
    long long deadline = nowMs() + SAFETY_NET_MS;
    if (found == None && pid && ended < 0 && processEnded(pid)) {
        fprintf(stderr, "xwait: there is no process %ld\n", pid);
        return 1;
    }
    while (found == None) {
        /* Without a process descriptor, look at the process once a second. */
        int woke = waitForEvents(deadline, ended, ended >= 0 || !pid ? 0 : 1000);
        if (woke < 0) {
            fprintf(stderr, "xwait: process %ld showed no window within %d s\n", pid, SAFETY_NET_MS / 1000);
            return 1;
        }
        if (woke == 1) {
            if (ended >= 0 || processEnded(pid)) {
                fprintf(stderr, "xwait: process %ld ended without showing a window\n", pid);
                return 1;
            }
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        Window candidate = None;
        if (event.type == CreateNotify && event.xcreatewindow.parent == root)
            candidate = event.xcreatewindow.window;
        else if (event.type == MapNotify && event.xmap.event == root)
            candidate = event.xmap.window;
        else if (event.type == PropertyNotify && (event.xproperty.atom == netWmPid || event.xproperty.atom == netWmName ||
                                                  event.xproperty.atom == XA_WM_NAME))
            candidate = event.xproperty.window;
        if (candidate != None && isShownWindowOf(candidate, pid, title))
            found = candidate;
    }
    printf("%lu\n", (unsigned long)found);
    return 0;
}

/* The window's title in UTF-8 (malloc'd; empty when it has none). */
static char *titleOf(Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(display, window, netWmName, 0, 65536, False, utf8String, &type, &format, &count, &after,
                           &data) == Success &&
        type == utf8String && format == 8) {
        char *title = strndup((const char *)data, count);
        XFree(data);
        return title;
    }
    if (data)
        XFree(data);
    XTextProperty text;
    char **list = NULL;
    int parts = 0;
    char *title = NULL;
    if (XGetWMName(display, window, &text)) {
        if (Xutf8TextPropertyToTextList(display, &text, &list, &parts) >= Success && parts > 0)
            title = strdup(list[0]);
        if (list)
            XFreeStringList(list);
        XFree(text.value);
    }
    return title ? title : strdup("");
}

static int waitForTitle(Window window, const char *expected) {
    XSelectInput(display, window, PropertyChangeMask | StructureNotifyMask);
    char *title = titleOf(window);
    long long deadline = nowMs() + SAFETY_NET_MS;
    int status = 0;
    while (expected && strcmp(title, expected) != 0) {
        if (waitForEvents(deadline, -1, 0) < 0) {
            fprintf(stderr, "xwait: the title did not change to the one expected within %d s\n", SAFETY_NET_MS / 1000);
            status = 1;
            break;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
            fprintf(stderr, "xwait: the window was destroyed\n");
            status = 1;
            break;
        }
        if (event.type == PropertyNotify && event.xproperty.window == window &&
            (event.xproperty.atom == netWmName || event.xproperty.atom == XA_WM_NAME)) {
            free(title);
            title = titleOf(window);
        }
    }
    printf("%s\n", title);
    free(title);
    return status;
}

static unsigned long pixelOf(Window window, int x, int y) {
    XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0xFFFFFFFFul;
    unsigned long pixel = XGetPixel(image, 0, 0);
    unsigned long rgb = 0;
    /* A TrueColor visual: scale each channel's mask to 8 bits. */
    unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    for (int c = 0; c < 3; ++c) {
        unsigned long m = masks[c], v = pixel & m;
        int shift = 0, bits = 0;
        while (m && !(m & 1)) {
            m >>= 1;
            ++shift;
        }
        while (m & 1) {
            m >>= 1;
            ++bits;
        }
        v >>= shift;
        if (bits < 8)
            v <<= 8 - bits;
        else
            v >>= bits - 8;
        rgb = rgb << 8 | (v & 0xFF);
    }
    XDestroyImage(image);
    return rgb;
}

static int waitForPixel(Window window, int x, int y, unsigned long expected) {
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    long long deadline = nowMs() + SAFETY_NET_MS;
    unsigned long seen = pixelOf(window, x, y);
    while (seen != expected) {
        long long next = nowMs() + 50;
        if (next > deadline) {
            fprintf(stderr, "xwait: the pixel did not become %06lx within %d s\n", expected, SAFETY_NET_MS / 1000);
            printf("%06lx\n", seen);
            return 1;
        }
        while (waitForEvents(next, -1, 0) >= 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
                fprintf(stderr, "xwait: the window was destroyed\n");
                printf("%06lx\n", seen);
                return 1;
            }
        }
        seen = pixelOf(window, x, y);
    }
    printf("%06lx\n", seen);
    return 0;
}

static int waitUntilGone(Window window) {
    XSelectInput(display, window, StructureNotifyMask);
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) /* gone already */
        return 0;
    long long deadline = nowMs() + SAFETY_NET_MS;
    for (;;) {
        if (waitForEvents(deadline, -1, 0) < 0) {
            fprintf(stderr, "xwait: the window was not destroyed within %d s\n", SAFETY_NET_MS / 1000);
            return 1;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == window)
            return 0;
    }
}

static int printSize(Window window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a))
        return 1;
    printf("%d %d\n", a.width, a.height);
    return 0;
}

static int waitForSize(Window window, int width, int height) {
    XSelectInput(display, window, StructureNotifyMask);
    long long deadline = nowMs() + SAFETY_NET_MS;
    XWindowAttributes a;
    int status = 0;
    for (;;) {
        if (!XGetWindowAttributes(display, window, &a)) {
            fprintf(stderr, "xwait: the window was destroyed\n");
            return 1;
        }
        if (a.width == width && a.height == height)
            break;
        if (waitForEvents(deadline, -1, 0) < 0) {
            fprintf(stderr, "xwait: the window did not take the size expected within %d s\n", SAFETY_NET_MS / 1000);
            status = 1;
            break;
        }
        XEvent event;
        XNextEvent(display, &event);
    }
    printf("%d %d %d %d\n", a.width, a.height, a.x, a.y);
    return status;
}

static int usage(void) {
    fprintf(stderr, "usage: xwait window PID [TITLE] | xwait title WINDOW [TEXT] | xwait size WINDOW [W H] | xwait gone WINDOW | "
                    "xwait pixel WINDOW X Y RRGGBB\n");
    return 2;
}

int main(int argc, char **argv) {
    if (argc < 3)
        return usage();
    int forWindow = strcmp(argv[1], "window") == 0 && (argc == 3 || argc == 4);
    int forTitle = strcmp(argv[1], "title") == 0 && (argc == 3 || argc == 4);
    int forSize = strcmp(argv[1], "size") == 0 && (argc == 3 || argc == 5);
    int forGone = strcmp(argv[1], "gone") == 0 && argc == 3;
    int forPixel = strcmp(argv[1], "pixel") == 0 && argc == 6;
    if (!forWindow && !forTitle && !forSize && !forGone && !forPixel)
        return usage();
    char *end;
    unsigned long number = strtoul(argv[2], &end, 0);
    if (*end || (!number && !(forWindow && argc == 4)))
        return usage();
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xwait: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    utf8String = XInternAtom(display, "UTF8_STRING", False);
    int status;
    if (forWindow)
        status = waitForWindow((long)number, argc == 4 ? argv[3] : NULL);
    else if (forSize)
        status = argc == 5 ? waitForSize((Window)number, atoi(argv[3]), atoi(argv[4])) : printSize((Window)number);
    else if (forGone)
        status = waitUntilGone((Window)number);
    else if (forPixel)
        status = waitForPixel((Window)number, atoi(argv[3]), atoi(argv[4]), strtoul(argv[5], NULL, 16));
    else
        status = waitForTitle((Window)number, argc == 4 ? argv[3] : NULL);
    XCloseDisplay(display);
    return status;
}
