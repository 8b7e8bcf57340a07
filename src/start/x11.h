// SPDX-License-Identifier: GPL-2.0-or-later
// The one home of the program's X11 requests, for the start path and the windows alike:
// replies owned until they go out of scope, atoms named in one round trip, the event type
// without its sent-event flag, client messages to a window or to the window manager.
// Written on plain libxcb, with no C++ runtime, so that the start path can use it before
// the toolkit is loaded. (libxcb-ewmh and libxcb-icccm would cover a little of this, but
// each is one more library to map on every start, for a few lines saved.)
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pthread.h>

namespace X11 {

// _NET_ACTIVE_WINDOW's source indication of a pager: window managers such as openbox take
// it as the user's own request and give the focus even while another program holds it.
constexpr uint32_t pagerSource = 2;

// A reply (or event) from libxcb, freed when it goes out of scope; empty for a failed
// request, such as one about a window that has gone meanwhile.
template<typename T>
class Reply
{
public:
    Reply() = default;
    explicit Reply(T *reply) : m_reply(reply) { }
    ~Reply() { std::free(m_reply); }
    Reply(Reply &&other) noexcept : m_reply(other.m_reply) { other.m_reply = nullptr; }
    Reply &operator=(Reply &&other) noexcept
    {
        if (this != &other) {
            std::free(m_reply);
            m_reply = other.m_reply;
            other.m_reply = nullptr;
        }
        return *this;
    }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;

    T *get() const { return m_reply; }
    T *operator->() const { return m_reply; }
    explicit operator bool() const { return m_reply != nullptr; }

private:
    T *m_reply = nullptr;
};

// The reply to cookie from replyFunction (xcb_get_property_reply, say); the error of a
// failed request is freed with it.
template<typename Cookie, typename ReplyType>
Reply<ReplyType> take(xcb_connection_t *connection, Cookie cookie,
    ReplyType *(*replyFunction)(xcb_connection_t *, Cookie, xcb_generic_error_t **))
{
    xcb_generic_error_t *error = nullptr;
    ReplyType *reply = replyFunction(connection, cookie, &error);
    std::free(error);
    return Reply<ReplyType>(reply);
}

using Event = Reply<xcb_generic_event_t>;

// The event's type, without the flag that marks an event sent by another client.
inline uint8_t eventType(const xcb_generic_event_t *event)
{
    return uint8_t(event->response_type & 0x7f);
}

// Interns count atoms in one round trip; an atom the server does not name is XCB_NONE.
void internAtoms(
    xcb_connection_t *connection, const char *const names[], xcb_atom_t atoms[], size_t count);
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name);

// The root window of screen screenNumber, or XCB_NONE.
xcb_window_t rootOfScreen(xcb_connection_t *connection, int screenNumber);
// The root window of the screen that holds window, or XCB_NONE.
xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window);

// Sends a 32-bit client message of type about window to destination, for the clients that
// selected eventMask there; with no mask, X delivers it to the client that made
// destination.
void sendClientMessage(xcb_connection_t *connection, xcb_window_t destination, uint32_t eventMask,
    xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5]);
// The same with 20 bytes of 8-bit data, as messages of text are sent in pieces.
void sendClientMessageBytes(xcb_connection_t *connection, xcb_window_t destination,
    uint32_t eventMask, xcb_window_t window, xcb_atom_t type, const uint8_t (&data)[20]);
// The same to the root window, as the window manager conventions ask of a request to the
// window manager: for those who redirect the root's substructure.
void sendToWindowManager(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window,
    xcb_atom_t type, const uint32_t (&data)[5]);

// Waits until the server has handled every request sent before (one round trip).
void synchronise(xcb_connection_t *connection);

// How long a server may take to answer a new connection: a local one answers within a
// millisecond, one started on demand (Xwayland) within a few hundred.
constexpr int connectionBoundMilliseconds = 2000;

// A connection to the server DISPLAY names within milliseconds, or null: libxcb waits
// without end for a server that accepts and never answers (a stopped Xwayland, a socket
// that only listens). Made on this thread, which a timer interrupts once the bound has
// passed, by shutting down every socket opened since the call: only for a process with
// no other threads that might open sockets meanwhile (the front).
xcb_connection_t *connectWithin(int milliseconds, int &screen);

// The same, for a process with other threads (the program): the connection is made on a
// thread of its own. An attempt that is given up on is left to its thread, which closes
// what it gets, whenever that comes.
class ConnectionAttempt
{
public:
    ConnectionAttempt() = default;
    ~ConnectionAttempt() { abandon(); }
    ConnectionAttempt(const ConnectionAttempt &) = delete;
    ConnectionAttempt &operator=(const ConnectionAttempt &) = delete;

    // Starts connecting; where no thread can be had, connects at once, without a bound.
    void start();
    // Whether the attempt has ended; connection is then the connection, or null when no
    // server could be had.
    bool finished(xcb_connection_t *&connection, int &screen);
    void abandon();

private:
    struct Shared;
    static void *connectOnThread(void *shared);
    static void release(Shared *shared);
    xcb_connection_t *take(int &screen);

    Shared *m_shared = nullptr;
    pthread_t m_thread {};
    bool m_onThread = false;
};

} // namespace X11
