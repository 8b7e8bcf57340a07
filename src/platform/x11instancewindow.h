// SPDX-License-Identifier: GPL-2.0-or-later
// The application window on X11: a real top-level window of class "TApplication", never
// mapped, on an X connection of its own that lives as long as the program. Its title is
// the single-instance key. A later copy finds it by searching the display's top-level
// windows and sends it a client message, which listen() turns into an activation.
#pragma once

#include "instancebackend.h"
#include "x11windowsearch.h"

#include <QPointer>

#include <memory>

class QSocketNotifier;

namespace Platform {

class X11InstanceWindow : public InstanceBackend
{
public:
    // The window on the display named by DISPLAY, or null when it cannot be reached.
    static std::unique_ptr<X11InstanceWindow> create(const QString &initialCaption);
    ~X11InstanceWindow() override;

    bool claim(const QString &title, const QByteArray &keyPath) override;
    void handOver() override;
    void listen(QObject *context, std::function<void()> activate) override;

    xcb_window_t window() const { return m_window; }

private:
    X11InstanceWindow(xcb_connection_t *connection, int screenNumber);

    void setCaption(const QString &caption);
    void setState(X11InstanceState state);
    void setIdentity(const QString &initialCaption);
    xcb_timestamp_t waitForTitleChange();
    void sendToFoundWindow(xcb_window_t destination, uint32_t eventMask, xcb_atom_t type,
        std::initializer_list<uint32_t> data);
    void synchronise();
    bool isActivation(const xcb_generic_event_t *event) const;
    void takeUserTime(const xcb_generic_event_t *event);
    void takeEvents();

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_window = XCB_NONE;
    X11Atoms m_atoms;
    xcb_window_t m_found = XCB_NONE;
    xcb_timestamp_t m_claimTime = XCB_CURRENT_TIME;
    int m_pendingActivations = 0;
    QPointer<QSocketNotifier> m_notifier;
    std::function<void()> m_activate;
};

} // namespace Platform
