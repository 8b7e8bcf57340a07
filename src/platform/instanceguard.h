// SPDX-License-Identifier: GPL-2.0-or-later
// The application window, which carries the single-instance key: a top-level window of
// class "TApplication" titled with the application title. Another copy of the program
// finds it by class and title, compared without regard to case, and hands over to it.
// On X11 the window is real but never mapped, and lives on a connection of its own, so
// that the search runs before the toolkit starts. Under Wayland, which has no global
// window list, a per-user local endpoint named after the key stands in for it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Platform {

class InstanceGuard
{
public:
    enum class Mechanism {
        // X11 when a display is set and the toolkit is not asked for Wayland, else the endpoint.
        Automatic,
        X11Window,
        LocalEndpoint,
    };

    // Creates the application window, captioned initialCaption. A mechanism that cannot
    // be had (no reachable X display) gives way to the local endpoint.
    explicit InstanceGuard(
        const QString &initialCaption, Mechanism mechanism = Mechanism::Automatic);
    ~InstanceGuard();

    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    // The window's text: the initial caption until claim() sets the title.
    QString title() const;
    Mechanism mechanism() const;

    // Looks for another copy's application window titled title, leaving out this
    // program's own and those of copies still starting or already handing over, then
    // sets this window's title to title. The two run as one atomic step among this
    // user's copies, so that of copies started at once exactly one finds none. Returns
    // whether another copy (or another program's window with the key) was found.
    bool claim(const QString &title);

    // Asks the copy that claim() found to bring its frontmost window to the front with
    // the keyboard focus, restored if minimised. Failures are ignored.
    void handOver();

    // Once the toolkit runs: calls activate on context's thread each time a later copy
    // hands over to this one.
    void listen(QObject *context, std::function<void()> activate);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Initial caption of the application window: the executable's file name without its
// folder, cut at its first full stop, every character after the first in lower case.
QString captionFromExecutable(const QString &executablePath);

} // namespace Platform
