// A frame and input log for the client under X, loaded with LD_PRELOAD: while TAVRINO_FRAME_LOG
// names a file, each input event the client reads from the X server (presses and releases of
// keys and buttons, core or XInput 2) and each flush that follows image puts (a frame reaching the
// server) is appended to it as a line with the system's monotonic clock in milliseconds:
//   input <ms> <key|button>-<press|release>
//   frame <ms> <puts> <pixels>
// It declares the few xcb calls it wraps itself, so it builds without xcb's headers.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct xcb_connection_t xcb_connection_t;
typedef struct {
    uint8_t response_type;
    uint8_t pad0;
    uint16_t sequence;
    uint32_t pad[7];
    uint32_t full_sequence;
} xcb_generic_event_t;
// An XGE event: XInput 2 sends its pointer and key events as these.
typedef struct {
    uint8_t response_type;
    uint8_t extension;
    uint16_t sequence;
    uint32_t length;
    uint16_t event_type;
} xcb_ge_event_head_t;
typedef struct {
    unsigned int sequence;
} xcb_void_cookie_t;

enum {
    corePressKey = 2,
    coreReleaseKey = 3,
    corePressButton = 4,
    coreReleaseButton = 5,
    genericEvent = 35
};

static int logFd = -2;
static pthread_mutex_t logLock = PTHREAD_MUTEX_INITIALIZER;
static int putsSinceFlush;
static uint64_t pixelsSinceFlush;

static double nowMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6;
}

static int logFile(void)
{
    if (logFd == -2) {
        const char* path = getenv("TAVRINO_FRAME_LOG");
        logFd = path && *path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    return logFd;
}

static void writeLine(const char* line, int length)
{
    if (length > 0 && write(logFd, line, (size_t)length) < 0)
        logFd = -1;
}

// The wrapped call in the library that defines it: Qt's platform plugin loads its xcb
// libraries privately, where RTLD_NEXT does not look.
static void* real(const char* name, const char* library)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        if (!handle)
            handle = dlopen(library, RTLD_LAZY);
        found = handle ? dlsym(handle, name) : NULL;
    }
    if (!found) {
        fprintf(stderr, "frame_shim: no %s\n", name);
        abort();
    }
    return found;
}

static void noteEvent(const xcb_generic_event_t* event)
{
    if (!event)
        return;
    int type = event->response_type & 0x7f;
    if (type == genericEvent) {
        // XI_KeyPress .. XI_ButtonRelease are 2 .. 5, as in the core protocol.
        type = ((const xcb_ge_event_head_t*)event)->event_type;
        if (type < corePressKey || type > coreReleaseButton)
            return;
    } else if (type < corePressKey || type > coreReleaseButton) {
        return;
    }
    pthread_mutex_lock(&logLock);
    if (logFile() >= 0) {
        char line[96];
        const char* what = type == corePressKey ? "key-press"
            : type == coreReleaseKey            ? "key-release"
            : type == corePressButton           ? "button-press"
                                                : "button-release";
        writeLine(line, snprintf(line, sizeof line, "input %.3f %s\n", nowMs(), what));
    }
    pthread_mutex_unlock(&logLock);
}

static void notePut(uint64_t pixels)
{
    pthread_mutex_lock(&logLock);
    ++putsSinceFlush;
    pixelsSinceFlush += pixels;
    pthread_mutex_unlock(&logLock);
}

xcb_generic_event_t* xcb_wait_for_event(xcb_connection_t* c)
{
    static xcb_generic_event_t* (*next)(xcb_connection_t*);
    if (!next)
        next = real("xcb_wait_for_event", "libxcb.so.1");
    xcb_generic_event_t* event = next(c);
    noteEvent(event);
    return event;
}

xcb_generic_event_t* xcb_poll_for_event(xcb_connection_t* c)
{
    static xcb_generic_event_t* (*next)(xcb_connection_t*);
    if (!next)
        next = real("xcb_poll_for_event", "libxcb.so.1");
    xcb_generic_event_t* event = next(c);
    noteEvent(event);
    return event;
}

xcb_generic_event_t* xcb_poll_for_queued_event(xcb_connection_t* c)
{
    static xcb_generic_event_t* (*next)(xcb_connection_t*);
    if (!next)
        next = real("xcb_poll_for_queued_event", "libxcb.so.1");
    xcb_generic_event_t* event = next(c);
    noteEvent(event);
    return event;
}

xcb_void_cookie_t xcb_put_image(xcb_connection_t* c, uint8_t format, uint32_t drawable, uint32_t gc,
    uint16_t width, uint16_t height, int16_t dstX, int16_t dstY, uint8_t leftPad, uint8_t depth,
    uint32_t length, const uint8_t* data)
{
    static xcb_void_cookie_t (*next)(xcb_connection_t*, uint8_t, uint32_t, uint32_t, uint16_t,
        uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint32_t, const uint8_t*);
    if (!next)
        next = real("xcb_put_image", "libxcb.so.1");
    notePut((uint64_t)width * height);
    return next(c, format, drawable, gc, width, height, dstX, dstY, leftPad, depth, length, data);
}

xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* c, uint32_t drawable, uint32_t gc,
    uint16_t totalWidth, uint16_t totalHeight, uint16_t srcX, uint16_t srcY, uint16_t srcWidth,
    uint16_t srcHeight, int16_t dstX, int16_t dstY, uint8_t depth, uint8_t format,
    uint8_t sendEvent, uint32_t shmseg, uint32_t offset)
{
    static xcb_void_cookie_t (*next)(xcb_connection_t*, uint32_t, uint32_t, uint16_t, uint16_t,
        uint16_t, uint16_t, uint16_t, uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint8_t,
        uint32_t, uint32_t);
    if (!next)
        next = real("xcb_shm_put_image", "libxcb-shm.so.0");
    notePut((uint64_t)srcWidth * srcHeight);
    return next(c, drawable, gc, totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight, dstX,
        dstY, depth, format, sendEvent, shmseg, offset);
}

int xcb_flush(xcb_connection_t* c)
{
    static int (*next)(xcb_connection_t*);
    if (!next)
        next = real("xcb_flush", "libxcb.so.1");
    const int flushed = next(c);
    pthread_mutex_lock(&logLock);
    if (putsSinceFlush > 0 && logFile() >= 0) {
        char line[96];
        writeLine(line,
            snprintf(line, sizeof line, "frame %.3f %d %llu\n", nowMs(), putsSinceFlush,
                (unsigned long long)pixelsSinceFlush));
    }
    putsSinceFlush = 0;
    pixelsSinceFlush = 0;
    pthread_mutex_unlock(&logLock);
    return flushed;
}
