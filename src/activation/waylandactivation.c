// SPDX-License-Identifier: GPL-2.0-or-later
#define _POSIX_C_SOURCE 200809L

#include "activation/activation.h"

#include "generated/gtk-shell-client-protocol.h"
#include "generated/xdg-activation-v1-client-protocol.h"

#include <wayland-client.h>

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define EXPORTED __attribute__((visibility("default")))

// What an exchange binds of the globals the compositor offers.
enum binding {
    BIND_ACTIVATION,
    BIND_GTK_SHELL,
    BIND_NOTHING,
};

// One exchange with the compositor: its own event queue, a registry on that queue and the
// global bound from it (xdg_activation_v1, or gtk_shell1). Proxies made from these inherit
// the queue, so that waiting for their events never dispatches anybody else's. An exchange
// that only asks whether a global is offered (sought) binds nothing.
struct exchange
{
    struct wl_display *display;
    struct wl_event_queue *queue;
    struct wl_display *wrapper;
    struct wl_registry *registry;
    enum binding binding;
    struct xdg_activation_v1 *activation;
    struct gtk_shell1 *gtk_shell;
    const char *sought;
    int sought_offered;
    int64_t deadline;
};

static int64_t monotonic_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Dispatches the exchange's queue until *done is set or the deadline has passed. Reading
// goes through prepare_read, so that another thread reading the same connection (the
// toolkit's) gets its events queued for it as usual. Returns whether *done was set.
static int wait_for(struct exchange *exchange, const int *done)
{
    struct wl_display *display = exchange->display;
    while (!*done) {
        if (wl_display_prepare_read_queue(display, exchange->queue) != 0) {
            if (wl_display_dispatch_queue_pending(display, exchange->queue) < 0)
                return 0;
            continue;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return 0;
        }
        const int64_t remaining = exchange->deadline - monotonic_ms();
        struct pollfd descriptor = {wl_display_get_fd(display), POLLIN, 0};
        const int ready = remaining > 0 ? poll(&descriptor, 1, (int)remaining) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR)
                continue;
            return 0;
        }
        if (wl_display_read_events(display) < 0
            || wl_display_dispatch_queue_pending(display, exchange->queue) < 0)
            return 0;
    }
    return 1;
}

static void handle_sync_done(void *data, struct wl_callback *callback, uint32_t serial)
{
    (void)serial;
    *(int *)data = 1;
    wl_callback_destroy(callback);
}

static const struct wl_callback_listener sync_listener = {handle_sync_done};

// Waits until the compositor has handled every request sent so far.
static int round_trip(struct exchange *exchange)
{
    int done = 0;
    struct wl_callback *callback = wl_display_sync(exchange->wrapper);
    if (!callback)
        return 0;
    wl_callback_add_listener(callback, &sync_listener, &done);
    if (wait_for(exchange, &done))
        return 1;
    // Not answered in time: the callback must not write to done once this frame is gone.
    wl_callback_destroy(callback);
    return 0;
}

static void handle_global(void *data, struct wl_registry *registry, uint32_t name,
    const char *interface, uint32_t version)
{
    struct exchange *exchange = data;
    if (exchange->binding == BIND_NOTHING) {
        if (strcmp(interface, exchange->sought) == 0)
            exchange->sought_offered = 1;
    } else if (exchange->binding == BIND_ACTIVATION && !exchange->activation
        && strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        exchange->activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
    } else if (exchange->binding == BIND_GTK_SHELL && !exchange->gtk_shell
        && strcmp(interface, gtk_shell1_interface.name) == 0) {
        // Version 4 lets a gtk_surface1 be released.
        exchange->gtk_shell
            = wl_registry_bind(registry, name, &gtk_shell1_interface, version < 4 ? version : 4);
    }
}

static void handle_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {handle_global, handle_global_remove};

static void close_exchange(struct exchange *exchange)
{
    if (exchange->activation)
        xdg_activation_v1_destroy(exchange->activation);
    if (exchange->gtk_shell)
        gtk_shell1_destroy(exchange->gtk_shell);
    if (exchange->registry)
        wl_registry_destroy(exchange->registry);
    if (exchange->wrapper)
        wl_proxy_wrapper_destroy(exchange->wrapper);
    if (exchange->queue)
        wl_event_queue_destroy(exchange->queue);
}

// Starts an exchange on display that binds nothing yet. Returns whether it has its queue.
static int open_queue(struct exchange *exchange, struct wl_display *display, int timeout_ms)
{
    memset(exchange, 0, sizeof *exchange);
    exchange->display = display;
    exchange->binding = BIND_NOTHING;
    exchange->deadline = monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0);
    exchange->queue = wl_display_create_queue(display);
    exchange->wrapper = exchange->queue ? wl_proxy_create_wrapper(display) : NULL;
    if (!exchange->wrapper)
        return 0;
    wl_proxy_set_queue((struct wl_proxy *)exchange->wrapper, exchange->queue);
    return 1;
}

// Reads the globals that the compositor on display offers, binding what binding names or,
// for BIND_NOTHING, looking out for sought. Returns whether the compositor answered.
static int list_globals(struct exchange *exchange, struct wl_display *display, int timeout_ms,
    enum binding binding, const char *sought)
{
    if (!open_queue(exchange, display, timeout_ms))
        return 0;
    exchange->binding = binding;
    exchange->sought = sought;
    exchange->registry = wl_display_get_registry(exchange->wrapper);
    if (!exchange->registry)
        return 0;
    wl_registry_add_listener(exchange->registry, &registry_listener, exchange);
    return round_trip(exchange);
}

// Finds xdg_activation_v1 on display. Returns whether the compositor offers it.
static int open_exchange(struct exchange *exchange, struct wl_display *display, int timeout_ms)
{
    return list_globals(exchange, display, timeout_ms, BIND_ACTIVATION, NULL)
        && exchange->activation;
}

struct token_answer
{
    char *token;
    size_t size;
    size_t length;
    int done;
};

static void handle_token_done(void *data, struct xdg_activation_token_v1 *token, const char *text)
{
    struct token_answer *answer = data;
    (void)token;
    answer->done = 1;
    const size_t length = arcolino_token_length(text);
    if (!arcolino_token_usable(text, length) || length >= answer->size)
        return;
    memcpy(answer->token, text, length + 1);
    answer->length = length;
}

static const struct xdg_activation_token_v1_listener token_listener = {handle_token_done};

static size_t request_token(struct exchange *exchange, struct wl_surface *surface,
    struct wl_seat *seat, uint32_t serial, const char *app_id, char *token, size_t size)
{
    struct token_answer answer = {token, size, 0, 0};
    struct xdg_activation_token_v1 *request
        = xdg_activation_v1_get_activation_token(exchange->activation);
    if (!request)
        return 0;
    xdg_activation_token_v1_add_listener(request, &token_listener, &answer);
    if (app_id && *app_id)
        xdg_activation_token_v1_set_app_id(request, app_id);
    if (surface)
        xdg_activation_token_v1_set_surface(request, surface);
    if (seat)
        xdg_activation_token_v1_set_serial(request, serial, seat);
    xdg_activation_token_v1_commit(request);
    wait_for(exchange, &answer.done);
    // Destroying the request also keeps a late answer from reaching this frame.
    xdg_activation_token_v1_destroy(request);
    return answer.length;
}

EXPORTED size_t arcolino_activation_request_token_on(struct wl_display *display,
    struct wl_surface *surface, struct wl_seat *seat, uint32_t serial, const char *app_id,
    int timeout_ms, char *token, size_t size)
{
    if (!display || !token || size == 0)
        return 0;
    token[0] = '\0';
    struct exchange exchange;
    size_t length = 0;
    if (open_exchange(&exchange, display, timeout_ms))
        length = request_token(&exchange, surface, seat, serial, app_id, token, size);
    close_exchange(&exchange);
    return length;
}

// Where a new keyboard is told the focus is, and the serial with which it came there.
struct keyboard_focus
{
    struct wl_surface *surface;
    uint32_t serial;
};

static void handle_keymap(
    void *data, struct wl_keyboard *keyboard, uint32_t format, int32_t fd, uint32_t size)
{
    (void)data;
    (void)keyboard;
    (void)format;
    (void)size;
    close(fd);
}

static void handle_enter(void *data, struct wl_keyboard *keyboard, uint32_t serial,
    struct wl_surface *surface, struct wl_array *keys)
{
    struct keyboard_focus *focus = data;
    (void)keyboard;
    (void)keys;
    focus->surface = surface;
    focus->serial = serial;
}

static void handle_leave(
    void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface)
{
    struct keyboard_focus *focus = data;
    (void)keyboard;
    (void)serial;
    (void)surface;
    focus->surface = NULL;
}

static void handle_key(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t time,
    uint32_t key, uint32_t state)
{
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)time;
    (void)key;
    (void)state;
}

static void handle_modifiers(void *data, struct wl_keyboard *keyboard, uint32_t serial,
    uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group)
{
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)depressed;
    (void)latched;
    (void)locked;
    (void)group;
}

static void handle_repeat_info(
    void *data, struct wl_keyboard *keyboard, int32_t rate, int32_t delay)
{
    (void)data;
    (void)keyboard;
    (void)rate;
    (void)delay;
}

static const struct wl_keyboard_listener keyboard_listener
    = {handle_keymap, handle_enter, handle_leave, handle_key, handle_modifiers, handle_repeat_info};

// The serial with which surface got the keyboard focus of seat, 0 when it does not have it:
// a compositor tells a keyboard made now, on the exchange's queue, where the focus is.
static uint32_t keyboard_focus_serial(
    struct exchange *exchange, struct wl_seat *seat, struct wl_surface *surface)
{
    struct keyboard_focus focus = {NULL, 0};
    struct wl_seat *wrapper = wl_proxy_create_wrapper(seat);
    if (!wrapper)
        return 0;
    wl_proxy_set_queue((struct wl_proxy *)wrapper, exchange->queue);
    struct wl_keyboard *keyboard = wl_seat_get_keyboard(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    if (!keyboard)
        return 0;
    wl_keyboard_add_listener(keyboard, &keyboard_listener, &focus);
    const int answered = round_trip(exchange);
    // Released, the keyboard hears nothing more: a late answer never reaches this frame.
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(keyboard);
    else
        wl_keyboard_destroy(keyboard);
    return answered && focus.surface == surface ? focus.serial : 0;
}

EXPORTED size_t arcolino_activation_request_focus_token_on(struct wl_display *display,
    struct wl_surface *surface, struct wl_seat *seat, uint32_t serial, const char *app_id,
    int timeout_ms, char *token, size_t size)
{
    if (!display || !token || size == 0)
        return 0;
    token[0] = '\0';
    struct exchange exchange;
    size_t length = 0;
    if (open_exchange(&exchange, display, timeout_ms)) {
        const uint32_t focus_serial
            = seat && surface ? keyboard_focus_serial(&exchange, seat, surface) : 0;
        if (focus_serial)
            serial = focus_serial;
        length
            = request_token(&exchange, surface, serial ? seat : NULL, serial, app_id, token, size);
    }
    close_exchange(&exchange);
    return length;
}

EXPORTED size_t arcolino_activation_request_token(
    const char *app_id, int timeout_ms, char *token, size_t size)
{
    if (!token || size == 0)
        return 0;
    token[0] = '\0';
    struct wl_display *display = wl_display_connect(NULL);
    if (!display)
        return 0;
    const size_t length = arcolino_activation_request_token_on(
        display, NULL, NULL, 0, app_id, timeout_ms, token, size);
    wl_display_disconnect(display);
    return length;
}

EXPORTED int arcolino_activation_activate_on(
    struct wl_display *display, struct wl_surface *surface, const char *token, int timeout_ms)
{
    if (!display || !surface || !token || !*token)
        return 0;
    struct exchange exchange;
    int sent = 0;
    if (open_exchange(&exchange, display, timeout_ms)) {
        xdg_activation_v1_activate(exchange.activation, token, surface);
        sent = round_trip(&exchange);
    }
    close_exchange(&exchange);
    return sent;
}

// gtk_shell1 has no request that ends it, so that the compositor would keep each one bound
// until the connection closes: display's is bound once and kept, on the connection's own
// queue, where it hears nothing after the event that answers its binding. NULL where the
// compositor offers none.
static struct gtk_shell1 *gtk_shell_of(struct wl_display *display, int timeout_ms)
{
    static struct wl_display *bound_on;
    static struct gtk_shell1 *kept;
    if (display == bound_on)
        return kept;
    struct exchange exchange;
    if (list_globals(&exchange, display, timeout_ms, BIND_GTK_SHELL, NULL)) {
        bound_on = display;
        kept = exchange.gtk_shell;
        exchange.gtk_shell = NULL;
        if (kept)
            wl_proxy_set_queue((struct wl_proxy *)kept, NULL);
    }
    close_exchange(&exchange);
    return kept;
}

// A gtk_surface1 for surface, on the exchange's queue.
static struct gtk_surface1 *gtk_surface_for(
    struct exchange *exchange, struct gtk_shell1 *shell, struct wl_surface *surface)
{
    struct gtk_shell1 *wrapper = wl_proxy_create_wrapper(shell);
    if (!wrapper)
        return NULL;
    wl_proxy_set_queue((struct wl_proxy *)wrapper, exchange->queue);
    struct gtk_surface1 *gtk_surface = gtk_shell1_get_gtk_surface(wrapper, surface);
    wl_proxy_wrapper_destroy(wrapper);
    return gtk_surface;
}

EXPORTED int arcolino_activation_mark_modal_on(
    struct wl_display *display, struct wl_surface *surface, int timeout_ms)
{
    if (!display || !surface)
        return 0;
    struct gtk_shell1 *shell = gtk_shell_of(display, timeout_ms);
    if (!shell)
        return 0;
    struct exchange exchange;
    int sent = 0;
    if (open_queue(&exchange, display, timeout_ms)) {
        struct gtk_surface1 *marks = gtk_surface_for(&exchange, shell, surface);
        if (marks) {
            gtk_surface1_set_modal(marks);
            // mutter keeps the mark once the object that set it is gone.
            if (gtk_surface1_get_version(marks) >= GTK_SURFACE1_RELEASE_SINCE_VERSION)
                gtk_surface1_release(marks);
            else
                gtk_surface1_destroy(marks);
            sent = round_trip(&exchange);
        }
    }
    close_exchange(&exchange);
    return sent;
}

EXPORTED int arcolino_activation_offers_global(
    struct wl_display *display, const char *interface_name, int timeout_ms)
{
    if (!display || !interface_name || !*interface_name)
        return 0;
    struct exchange exchange;
    int offered = -1;
    if (list_globals(&exchange, display, timeout_ms, BIND_NOTHING, interface_name))
        offered = exchange.sought_offered;
    close_exchange(&exchange);
    return offered;
}
