#include "mediaplayer.h"

#include "errors.h"

namespace Platform {

struct TMediaPlayer::Private
{
    QString fileName;
    bool open = false;
    int lastError = 0;
};

TMediaPlayer::TMediaPlayer(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

TMediaPlayer::~TMediaPlayer() = default;

QString TMediaPlayer::FileName() const
{
    return d->fileName;
}

void TMediaPlayer::setFileName(const QString &fileName)
{
    d->fileName = fileName;
}

void TMediaPlayer::Close()
{
    d->open = false;
}

void TMediaPlayer::Open()
{
    Close();
    throw EMCIDeviceError(unknownErrorCodeMessage()); // placeholder
}

void TMediaPlayer::Play() { }

bool TMediaPlayer::isOpen() const
{
    return d->open;
}

int TMediaPlayer::LastError() const
{
    return d->lastError;
}

} // namespace Platform
