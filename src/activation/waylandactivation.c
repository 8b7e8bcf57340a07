// SPDX-License-Identifier: GPL-2.0-or-later
#define _POSIX_C_SOURCE 200809L

#include "activation/activation.h"

#include "generated/xdg-activation-v1-client-protocol.h"

#include <wayland-client.h>

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#define EXPORTED __attribute__((visibility("default")))

// One exchange with the compositor: its own event queue, a registry on that queue and the
// xdg_activation_v1 global bound from it. Proxies made from these inherit the queue, so
// that waiting for their events never dispatches anybody else's. An exchange that only
// asks whether a global is offered (sought) binds nothing.
struct exchange
{
    struct wl_display *display;
    struct wl_event_queue *queue;
    struct wl_display *wrapper;
    struct wl_registry *registry;
    struct xdg_activation_v1 *activation;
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
    (void)version;
    if (exchange->sought) {
        if (strcmp(interface, exchange->sought) == 0)
            exchange->sought_offered = 1;
    } else if (!exchange->activation && strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        exchange->activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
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
    if (exchange->registry)
        wl_registry_destroy(exchange->registry);
    if (exchange->wrapper)
        wl_proxy_wrapper_destroy(exchange->wrapper);
    if (exchange->queue)
        wl_event_queue_destroy(exchange->queue);
}

// Reads the globals that the compositor on display offers, looking out for sought or, when
// that is NULL, binding xdg_activation_v1. Returns whether the compositor answered.
static int list_globals(
    struct exchange *exchange, struct wl_display *display, int timeout_ms, const char *sought)
{
    memset(exchange, 0, sizeof *exchange);
    exchange->display = display;
    exchange->sought = sought;
    exchange->deadline = monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0);
    exchange->queue = wl_display_create_queue(display);
    exchange->wrapper = exchange->queue ? wl_proxy_create_wrapper(display) : NULL;
    if (!exchange->wrapper)
        return 0;
    wl_proxy_set_queue((struct wl_proxy *)exchange->wrapper, exchange->queue);
    exchange->registry = wl_display_get_registry(exchange->wrapper);
    if (!exchange->registry)
        return 0;
    wl_registry_add_listener(exchange->registry, &registry_listener, exchange);
    return round_trip(exchange);
}

// Finds xdg_activation_v1 on display. Returns whether the compositor offers it.
static int open_exchange(struct exchange *exchange, struct wl_display *display, int timeout_ms)
{
    return list_globals(exchange, display, timeout_ms, NULL) && exchange->activation;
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

EXPORTED int arcolino_activation_offers_global(
    struct wl_display *display, const char *interface_name, int timeout_ms)
{
    if (!display || !interface_name || !*interface_name)
        return 0;
    struct exchange exchange;
    int offered = -1;
    if (list_globals(&exchange, display, timeout_ms, interface_name))
        offered = exchange.sought_offered;
    close_exchange(&exchange);
    return offered;
}
