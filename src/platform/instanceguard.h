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
    // Creates the application window, captioned initialCaption.
    explicit InstanceGuard(const QString &initialCaption);
    ~InstanceGuard();

    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    QString title() const;

    // Looks for another copy's application window titled title, leaving out this
    // program's own, then sets this window's title to title. The two run as one atomic
    // step among this user's copies, so that of two copies started at once exactly one
    // finds the other. Returns whether another copy was found.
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
