// SPDX-License-Identifier: GPL-2.0-or-later
#include "x11instancewindow.h"

#include "startupnotification.h"
#include "windowactivation.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {

constexpr uint8_t sentEventFlag = 0x80;
// _NET_ACTIVE_WINDOW's source indication of a pager, which window managers honour as the
// user's own request rather than holding it back as a program's.
constexpr uint32_t pagerSource = 2;

struct EventDeleter
{
    void operator()(xcb_generic_event_t *event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

uint8_t eventType(const xcb_generic_event_t *event)
{
    return uint8_t(event->response_type & ~sentEventFlag);
}

bool fitsLatin1(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 256; });
}

xcb_window_t rootOfScreen(xcb_connection_t *connection, int screenNumber)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; index < screenNumber && screens.rem > 1; ++index)
        xcb_screen_next(&screens);
    return screens.rem > 0 ? screens.data->root : XCB_NONE;
}

} // namespace

std::unique_ptr<X11InstanceWindow> X11InstanceWindow::create(const QString &initialCaption)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)
        || rootOfScreen(connection, screenNumber) == XCB_NONE) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<X11InstanceWindow> window(new X11InstanceWindow(connection, screenNumber));
    window->setIdentity(initialCaption);
    return window;
}

X11InstanceWindow::X11InstanceWindow(xcb_connection_t *connection, int screenNumber)
    : m_connection(connection)
    , m_root(rootOfScreen(connection, screenNumber))
    , m_window(xcb_generate_id(connection))
    , m_atoms(internAtoms(connection))
{
    // Never mapped, so the size is never seen; X allows no window of size 0.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
}

X11InstanceWindow::~X11InstanceWindow()
{
    delete m_notifier.data();
    xcb_disconnect(m_connection);
}

void X11InstanceWindow::setIdentity(const QString &initialCaption)
{
    setState(X11InstanceState::Starting);
    const QByteArray wmClass = initialCaption.toLower().toLatin1() + '\0' + "TApplication" + '\0';
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS,
        XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.constData());
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLIENT_MACHINE,
        XCB_ATOM_STRING, 8, uint32_t(qstrlen(host)), host);
    const uint32_t processId = uint32_t(getpid());
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_atoms.netWmPid,
        XCB_ATOM_CARDINAL, 32, 1, &processId);
    setCaption(initialCaption);
    // Watched only from here on, so that the first notice of a title change is claim()'s.
    const uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_window, XCB_CW_EVENT_MASK, &eventMask);
    xcb_flush(m_connection);
}

void X11InstanceWindow::setState(X11InstanceState state)
{
    const auto value = uint32_t(state);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_atoms.instanceState,
        XCB_ATOM_CARDINAL, 32, 1, &value);
}

void X11InstanceWindow::setCaption(const QString &caption)
{
    const QByteArray utf8 = caption.toUtf8();
    const bool latin1 = fitsLatin1(caption);
    const QByteArray legacy = latin1 ? caption.toLatin1() : utf8;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME,
        latin1 ? xcb_atom_t(XCB_ATOM_STRING) : m_atoms.utf8String, 8, uint32_t(legacy.size()),
        legacy.constData());
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_atoms.netWmName,
        m_atoms.utf8String, 8, uint32_t(utf8.size()), utf8.constData());
}

bool X11InstanceWindow::claim(const QString &title, const QByteArray &)
{
    m_found
        = findTopLevelWindow(m_connection, m_root, m_atoms, {u"TApplication"_s, title}, m_window);
    setState(m_found == XCB_NONE ? X11InstanceState::Running : X11InstanceState::HandingOver);
    setCaption(title);
    m_claimTime = waitForTitleChange();
    return m_found != XCB_NONE;
}

// The notice of the change comes once the server has applied it, so the next copy's search
// sees the title; it also carries the server's time, which the hand-over passes on.
xcb_timestamp_t X11InstanceWindow::waitForTitleChange()
{
    xcb_flush(m_connection);
    while (const Event event {xcb_wait_for_event(m_connection)}) {
        if (isActivation(event.get())) {
            takeUserTime(event.get());
            ++m_pendingActivations;
            continue;
        }
        if (eventType(event.get()) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
        if (notify->window == m_window && notify->atom == m_atoms.netWmName)
            return notify->time;
    }
    return XCB_CURRENT_TIME;
}

void X11InstanceWindow::handOver()
{
    if (m_found == XCB_NONE)
        return;
    // The launcher's id carries the time of the user's request, which the other copy
    // gives its activation; this copy maps no window, so it ends the launch feedback.
    const char *startupId = std::getenv("DESKTOP_STARTUP_ID");
    const xcb_timestamp_t launchTime = StartupNotification::timestampOf(startupId);
    const xcb_timestamp_t userTime = launchTime != 0 ? launchTime : m_claimTime;
    sendToFoundWindow(m_found, XCB_EVENT_MASK_NO_EVENT, m_atoms.activate, {userTime, m_window});
    // For a window of another program: it comes forward only if the window manager brings it.
    sendToFoundWindow(m_root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        m_atoms.netActiveWindow, {pagerSource, userTime, XCB_NONE});
    StartupNotification::endSequence(m_connection, m_root, m_window, startupId);
    synchronise();
}

// With no event mask, X delivers the message to the client that made the destination.
void X11InstanceWindow::sendToFoundWindow(xcb_window_t destination, uint32_t eventMask,
    xcb_atom_t type, std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = m_found;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(
        m_connection, 0, destination, eventMask, reinterpret_cast<const char *>(&message));
}

void X11InstanceWindow::synchronise()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool X11InstanceWindow::isActivation(const xcb_generic_event_t *event) const
{
    if (eventType(event) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
    return message->window == m_window && message->type == m_atoms.activate;
}

// The time of the user's request that the other copy passed on, for the activation.
void X11InstanceWindow::takeUserTime(const xcb_generic_event_t *event)
{
    const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
    offerActivation({}, message->data.data32[0]);
}

void X11InstanceWindow::listen(QObject *context, std::function<void()> activate)
{
    m_activate = std::move(activate);
    m_notifier = new QSocketNotifier(
        xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, context);
    QObject::connect(m_notifier, &QSocketNotifier::activated, context, [this] { takeEvents(); });
    // Messages read while claim() waited sit in the connection's queue, not on the socket.
    QTimer::singleShot(0, m_notifier, [this] { takeEvents(); });
}

void X11InstanceWindow::takeEvents()
{
    int activations = std::exchange(m_pendingActivations, 0);
    while (const Event event {xcb_poll_for_event(m_connection)}) {
        if (isActivation(event.get())) {
            takeUserTime(event.get());
            ++activations;
        }
    }
    // A lost connection leaves the socket readable for ever.
    if (xcb_connection_has_error(m_connection))
        m_notifier->setEnabled(false);
    for (; activations > 0; --activations)
        m_activate();
}

} // namespace Platform
