// SPDX-License-Identifier: GPL-2.0-or-later
// arcolino-activation.so: asking a Wayland compositor, through xdg_activation_v1, to give a
// window the keyboard focus. A token stands for the user's request to bring a program
// forward; a surface shown with it is activated by the compositor under its own policy.
// Every entry waits at most timeout_ms for the compositor and fails quietly: with no
// compositor, no xdg_activation_v1 or no answer in time there is no token and no
// activation, and the caller carries on as if it had none.
// The module also answers which globals a compositor offers, for a caller that adapts to
// it without linking libwayland-client itself, and marks a modal window as GTK's are marked
// for GNOME Shell. Not thread-safe: call it from one thread.
// Tokens follow the one rule of start/token.h: one the compositor sends that breaks it is
// dropped, and a token handed to an entry is one that has passed it.
#pragma once

#include "start/token.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct wl_display;
struct wl_seat;
struct wl_surface;

#define ARCOLINO_ACTIVATION_MODULE "arcolino-activation.so"

// As a client of its own of the compositor named by WAYLAND_DISPLAY, asks for a token for
// app_id, without a surface or an input serial (the asker has neither). Writes it with a
// NUL into token (size bytes) and returns its length; 0 when there is none.
size_t arcolino_activation_request_token(
    const char *app_id, int timeout_ms, char *token, size_t size);
typedef size_t (*arcolino_activation_request_token_t)(const char *, int, char *, size_t);

// The same on a connection the caller holds (a toolkit's), on a private event queue so
// that the caller's own queues are untouched. surface, which may be null, is the asker's;
// seat, which may be null, and serial name the user's input that the request answers (a
// key or button pressed on surface), without which compositors that weigh the user's
// input give the token no right to take the focus.
size_t arcolino_activation_request_token_on(struct wl_display *display, struct wl_surface *surface,
    struct wl_seat *seat, uint32_t serial, const char *app_id, int timeout_ms, char *token,
    size_t size);
typedef size_t (*arcolino_activation_request_token_on_t)(struct wl_display *, struct wl_surface *,
    struct wl_seat *, uint32_t, const char *, int, char *, size_t);

// The same for the user's input that gave surface the keyboard focus of seat: the module
// asks with a keyboard of its own, which the compositor tells at once where the focus is
// and by which serial it came (mutter grants the focus only for that serial or a press's).
// Where surface does not have the focus, serial is asked with instead. seat must have a
// keyboard.
size_t arcolino_activation_request_focus_token_on(struct wl_display *display,
    struct wl_surface *surface, struct wl_seat *seat, uint32_t serial, const char *app_id,
    int timeout_ms, char *token, size_t size);
typedef size_t (*arcolino_activation_request_focus_token_on_t)(struct wl_display *,
    struct wl_surface *, struct wl_seat *, uint32_t, const char *, int, char *, size_t);

// Asks the compositor to activate surface with token, on a connection the caller holds.
// Returns 1 once the compositor has received the request, 0 when it could not be made.
int arcolino_activation_activate_on(
    struct wl_display *display, struct wl_surface *surface, const char *token, int timeout_ms);
typedef int (*arcolino_activation_activate_on_t)(
    struct wl_display *, struct wl_surface *, const char *, int);

// Marks surface, an xdg_toplevel's, as a modal dialog where the compositor on display, a
// connection the caller holds, offers gtk_shell1 (mutter): such a window is never
// minimised and, without a parent, is placed in the middle of the monitor (mutter attaches
// one that has a parent to it). Returns 1 once the compositor has received the mark, 0
// where it could not be given.
int arcolino_activation_mark_modal_on(
    struct wl_display *display, struct wl_surface *surface, int timeout_ms);
typedef int (*arcolino_activation_mark_modal_on_t)(struct wl_display *, struct wl_surface *, int);

// Whether the compositor on display, a connection the caller holds, offers a global of
// the interface named (e.g. "zxdg_decoration_manager_v1"), asked on a private event queue.
// Returns 1 or 0, or -1 when the compositor did not answer in time.
int arcolino_activation_offers_global(
    struct wl_display *display, const char *interface_name, int timeout_ms);
typedef int (*arcolino_activation_offers_global_t)(struct wl_display *, const char *, int);

#ifdef __cplusplus
}
#endif
