// SPDX-License-Identifier: GPL-2.0-or-later
// A copy held up between its search and its claim, as a debugger or SIGSTOP would hold it:
// preloaded (LD_PRELOAD) into the program, this stops the process the first time it is
// about to claim, that is, to mark its application window Running (a CARDINAL of one
// 32-bit value 1 on X11) or to bind its endpoint (a Unix socket whose name ends in the
// key's). Once continued (SIGCONT), the call goes on as the program made it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

typedef struct
{
    unsigned int sequence;
} xcb_void_cookie_t;

typedef xcb_void_cookie_t (*ChangeProperty)(
    void *, uint8_t, uint32_t, uint32_t, uint32_t, uint8_t, uint32_t, const void *);
typedef int (*Bind)(int, const struct sockaddr *, socklen_t);

static const uint32_t cardinalAtom = 6;
static const char keySuffix[] = "arcolino-TApplication-arcolino";
static int stopped = 0;

static void stopOnce(void)
{
    if (!stopped) {
        stopped = 1;
        raise(SIGSTOP);
    }
}

xcb_void_cookie_t xcb_change_property(void *connection, uint8_t mode, uint32_t window,
    uint32_t property, uint32_t type, uint8_t format, uint32_t length, const void *data)
{
    static ChangeProperty next;
    if (!next)
        next = (ChangeProperty)dlsym(RTLD_NEXT, "xcb_change_property");
    if (type == cardinalAtom && format == 32 && length == 1 && *(const uint32_t *)data == 1)
        stopOnce();
    return next(connection, mode, window, property, type, format, length, data);
}

int bind(int descriptor, const struct sockaddr *address, socklen_t length)
{
    static Bind next;
    if (!next)
        next = (Bind)dlsym(RTLD_NEXT, "bind");
    const struct sockaddr_un *local = (const struct sockaddr_un *)address;
    const size_t suffix = sizeof keySuffix - 1;
    if (address->sa_family == AF_UNIX) {
        const size_t pathLength = strnlen(local->sun_path, sizeof local->sun_path);
        if (pathLength >= suffix
            && memcmp(local->sun_path + pathLength - suffix, keySuffix, suffix) == 0)
            stopOnce();
    }
    return next(descriptor, address, length);
}
