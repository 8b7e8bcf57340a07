// SPDX-License-Identifier: GPL-2.0-or-later
#include "start/x11.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace X11 {

void internAtoms(
    xcb_connection_t *connection, const char *const names[], xcb_atom_t atoms[], size_t count)
{
    // Every request is sent before the first reply is awaited: one round trip for all.
    constexpr size_t batch = 16;
    for (size_t first = 0; first < count; first += batch) {
        xcb_intern_atom_cookie_t cookies[batch];
        const size_t size = count - first < batch ? count - first : batch;
        for (size_t index = 0; index < size; ++index) {
            const char *name = names[first + index];
            cookies[index] = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
        }
        for (size_t index = 0; index < size; ++index) {
            const auto reply = take(connection, cookies[index], xcb_intern_atom_reply);
            atoms[first + index] = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        }
    }
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_atom_t atom = XCB_NONE;
    internAtoms(connection, &name, &atom, 1);
    return atom;
}

xcb_window_t rootOfScreen(xcb_connection_t *connection, int screenNumber)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; index < screenNumber && screens.rem > 1; ++index)
        xcb_screen_next(&screens);
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_NONE);
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    const auto reply = take(connection, xcb_query_tree(connection, window), xcb_query_tree_reply);
    return reply ? reply->root : xcb_window_t(XCB_NONE);
}

// A client message carries 20 bytes, read as 5 numbers of 32 bits or 20 of 8 bits.
static void sendMessage(xcb_connection_t *connection, xcb_window_t destination, uint32_t eventMask,
    xcb_window_t window, xcb_atom_t type, uint8_t format, const void *data)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = format;
    message.window = window;
    message.type = type;
    std::memcpy(message.data.data8, data, sizeof message.data.data8);
    xcb_send_event(connection, 0, destination, eventMask, reinterpret_cast<const char *>(&message));
}

void sendClientMessage(xcb_connection_t *connection, xcb_window_t destination, uint32_t eventMask,
    xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5])
{
    sendMessage(connection, destination, eventMask, window, type, 32, data);
}

void sendClientMessageBytes(xcb_connection_t *connection, xcb_window_t destination,
    uint32_t eventMask, xcb_window_t window, xcb_atom_t type, const uint8_t (&data)[20])
{
    sendMessage(connection, destination, eventMask, window, type, 8, data);
}

void sendToWindowManager(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window,
    xcb_atom_t type, const uint32_t (&data)[5])
{
    sendClientMessage(connection, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, window, type,
        data);
    xcb_flush(connection);
}

void synchronise(xcb_connection_t *connection)
{
    take(connection, xcb_get_input_focus(connection), xcb_get_input_focus_reply);
}

// Owned by the attempt until it is given up on, then by its thread: whichever of the two
// marks it second frees it.
struct ConnectionAttempt::Shared
{
    enum State : int { Connecting, Ended, Abandoned };
    int state = Connecting;
    char *display = nullptr;
    xcb_connection_t *connection = nullptr;
    int screen = 0;
};

void ConnectionAttempt::release(Shared *shared)
{
    if (shared->connection)
        xcb_disconnect(shared->connection);
    std::free(shared->display);
    std::free(shared);
}

void *ConnectionAttempt::connectOnThread(void *argument)
{
    auto *shared = static_cast<Shared *>(argument);
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(shared->display, &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
    }
    shared->connection = connection;
    shared->screen = screen;
    if (__atomic_exchange_n(&shared->state, Shared::Ended, __ATOMIC_ACQ_REL) == Shared::Abandoned)
        release(shared);
    return nullptr;
}

void ConnectionAttempt::start()
{
    abandon();
    m_shared = static_cast<Shared *>(std::calloc(1, sizeof(Shared)));
    if (!m_shared)
        return;
    // A copy of its own: the thread may outlive a change of the environment.
    if (const char *display = std::getenv("DISPLAY"))
        m_shared->display = strdup(display);
    m_onThread = pthread_create(&m_thread, nullptr, connectOnThread, m_shared) == 0;
    if (!m_onThread)
        connectOnThread(m_shared);
}

xcb_connection_t *ConnectionAttempt::take(int &screen)
{
    xcb_connection_t *connection = m_shared->connection;
    screen = m_shared->screen;
    m_shared->connection = nullptr;
    release(m_shared);
    m_shared = nullptr;
    return connection;
}

bool ConnectionAttempt::finished(xcb_connection_t *&connection, int &screen)
{
    connection = nullptr;
    if (!m_shared)
        return true;
    if (m_onThread && pthread_tryjoin_np(m_thread, nullptr) != 0)
        return false;
    m_onThread = false;
    connection = take(screen);
    return true;
}

void ConnectionAttempt::abandon()
{
    if (!m_shared)
        return;
    if (!m_onThread
        || __atomic_exchange_n(&m_shared->state, Shared::Abandoned, __ATOMIC_ACQ_REL)
            == Shared::Ended) {
        // Over already (or about to return): nothing is left to wait for.
        if (m_onThread)
            pthread_join(m_thread, nullptr);
        release(m_shared);
    } else {
        pthread_detach(m_thread);
    }
    m_shared = nullptr;
    m_onThread = false;
}

namespace {

// The lowest descriptor that was free when the connection began, and whether the bound
// has passed since; read by the timer's handler.
volatile sig_atomic_t firstNewDescriptor = -1;
volatile sig_atomic_t boundPassed = 0;

void onBoundPassed(int)
{
    const int savedErrno = errno;
    boundPassed = 1;
    // The server's socket, and any a name lookup on the way opened: libxcb's wait sees
    // the end of the stream and fails.
    constexpr int reach = 64;
    for (int descriptor = firstNewDescriptor;
         descriptor >= 0 && descriptor < firstNewDescriptor + reach; ++descriptor) {
        struct stat status = {};
        if (fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode))
            shutdown(descriptor, SHUT_RDWR);
    }
    errno = savedErrno;
}

int lowestFreeDescriptor()
{
    const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0)
        close(descriptor);
    return descriptor;
}

void setTimer(int milliseconds)
{
    itimerval timer = {};
    timer.it_value.tv_sec = milliseconds / 1000;
    timer.it_value.tv_usec = (milliseconds % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

} // namespace

xcb_connection_t *connectWithin(int milliseconds, int &screen)
{
    struct sigaction action = {};
    action.sa_handler = onBoundPassed;
    sigemptyset(&action.sa_mask);
    struct sigaction earlier = {};
    sigaction(SIGALRM, &action, &earlier);
    boundPassed = 0;
    firstNewDescriptor = lowestFreeDescriptor();
    setTimer(milliseconds);
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    firstNewDescriptor = -1;
    setTimer(0);
    sigaction(SIGALRM, &earlier, nullptr);
    // One that came only after the bound counts as none: its socket may have been shut.
    if (xcb_connection_has_error(connection) || boundPassed) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

} // namespace X11
