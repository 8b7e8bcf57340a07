// SPDX-License-Identifier: GPL-2.0-or-later
// TMediaPlayer, a hidden sound player: Close, FileName, Open and Play. Open reads and
// checks the file synchronously and raises EMCIDeviceError with a descriptive message
// when it cannot be played; Play streams it to the desktop's sound server in the
// background and returns at once; Close stops a sound still playing. Failures of Play
// and Close are kept in LastError() and never raised.
#pragma once

#include "audioerrors.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Platform {

class TMediaPlayer : public QObject
{
    Q_OBJECT

public:
    explicit TMediaPlayer(QObject *parent = nullptr);
    // Closes an open device, stopping its sound.
    ~TMediaPlayer() override;

    QString FileName() const;
    void setFileName(const QString &fileName);

    // Closes the device if one is open, stopping its sound and waiting until it has
    // stopped; never raises.
    void Close();
    // Closes any open device, then opens FileName, positioned at its start. Raises
    // EMCIDeviceError on failure, with a message that says what is wrong with the file.
    void Open();
    // Starts the sound from its start and returns at once; never raises. The device
    // stays open when the sound has ended.
    void Play();

    bool isOpen() const;
    // 0 after a successful operation, otherwise the MediaError of the last failure; a
    // failure while the sound plays (the server going away) is stored when it happens.
    int LastError() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Platform
