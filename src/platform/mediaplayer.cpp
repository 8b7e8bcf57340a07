// SPDX-License-Identifier: GPL-2.0-or-later
#include "mediaplayer.h"

#include "audiofile.h"
#include "audiooutput.h"
#include "errors.h"

#include <atomic>

namespace Platform {

struct TMediaPlayer::Private
{
    QString fileName;
    // Written by the sound output's thread as well, when a failure comes during playing.
    std::atomic<int> lastError = 0;
    // The open device; declared before output so that output, which reads it, goes first.
    std::unique_ptr<AudioFile> file;
    AudioOutput output {lastError};
};

TMediaPlayer::TMediaPlayer(QObject *parent) : QObject(parent), d(std::make_unique<Private>()) { }

TMediaPlayer::~TMediaPlayer()
{
    Close();
}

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
    if (!d->file)
        return;
    d->output.stop();
    d->file.reset();
    d->lastError = 0;
}

void TMediaPlayer::Open()
{
    Close();
    AudioFileOpening opening = AudioFile::open(d->fileName);
    d->lastError = static_cast<int>(opening.error);
    if (!opening.file)
        throw EMCIDeviceError(opening.message);
    d->file = std::move(opening.file);
    d->output.prepare();
}

void TMediaPlayer::Play()
{
    if (!d->file) {
        d->lastError = static_cast<int>(MediaError::NotOpen);
        return;
    }
    d->output.play(*d->file);
}

bool TMediaPlayer::isOpen() const
{
    return d->file != nullptr;
}

int TMediaPlayer::LastError() const
{
    return d->lastError;
}

} // namespace Platform
