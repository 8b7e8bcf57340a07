#include "instanceguard.h"

#include <QFileInfo>

namespace Platform {

struct InstanceGuard::Private
{
    QString title;
};

InstanceGuard::InstanceGuard(const QString &initialCaption)
    : d(std::make_unique<Private>())
{
    d->title = initialCaption;
}

InstanceGuard::~InstanceGuard() = default;

QString InstanceGuard::title() const
{
    return d->title;
}

bool InstanceGuard::claim(const QString &title)
{
    d->title = title; // placeholder
    return false;
}

void InstanceGuard::handOver() { }

void InstanceGuard::listen(QObject *, std::function<void()>) { }

QString captionFromExecutable(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    name = name.left(name.indexOf(QLatin1Char('.')));
    return name.left(1) + name.mid(1).toLower();
}

} // namespace Platform
