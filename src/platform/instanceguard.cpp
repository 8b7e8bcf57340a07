// SPDX-License-Identifier: GPL-2.0-or-later
#include "instanceguard.h"

#include "instanceendpoint.h"
#include "instancefolder.h"
#include "x11instancewindow.h"

#include <QFileInfo>

namespace Platform {

namespace {

// The window text reads back at most this many characters.
constexpr qsizetype titleLimit = 255;

// The toolkit takes the platform from QT_QPA_PLATFORM, a list whose first entry it tries
// first; with a display and no request for Wayland it runs on X11.
bool runsOnX11()
{
    const QByteArray requested = qgetenv("QT_QPA_PLATFORM").trimmed().toLower();
    return !qgetenv("DISPLAY").isEmpty() && !requested.startsWith("wayland");
}

} // namespace

struct InstanceGuard::Private
{
    QString title;
    Mechanism mechanism = Mechanism::LocalEndpoint;
    std::unique_ptr<InstanceBackend> backend;
};

InstanceGuard::InstanceGuard(const QString &initialCaption, Mechanism mechanism)
    : d(std::make_unique<Private>())
{
    d->title = initialCaption;
    const bool wantsX11
        = mechanism == Mechanism::X11Window || (mechanism == Mechanism::Automatic && runsOnX11());
    if (wantsX11) {
        d->backend = X11InstanceWindow::create(initialCaption);
        if (d->backend)
            d->mechanism = Mechanism::X11Window;
    }
    if (!d->backend)
        d->backend = std::make_unique<InstanceEndpoint>();
}

InstanceGuard::~InstanceGuard() = default;

QString InstanceGuard::title() const
{
    return d->title.left(titleLimit);
}

InstanceGuard::Mechanism InstanceGuard::mechanism() const
{
    return d->mechanism;
}

bool InstanceGuard::claim(const QString &title)
{
    const QByteArray folder = privateInstanceFolder();
    const QByteArray keyPath = folder.isEmpty() ? QByteArray() : instanceKeyPath(folder, title);
    const InstanceLock lock(keyPath);
    const bool found = d->backend->claim(title, keyPath);
    d->title = title;
    return found;
}

void InstanceGuard::handOver()
{
    d->backend->handOver();
}

void InstanceGuard::listen(QObject *context, std::function<void()> activate)
{
    d->backend->listen(context, std::move(activate));
}

QString captionFromExecutable(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    name = name.left(name.indexOf(QLatin1Char('.')));
    return name.left(1) + name.mid(1).toLower();
}

} // namespace Platform
