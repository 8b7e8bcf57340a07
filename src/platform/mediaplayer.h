// SPDX-License-Identifier: GPL-2.0-or-later
// TMediaPlayer, a hidden sound player: Close, FileName, Open and Play. prepare() gets the
// sound stack ready in the background (the sound module loaded, the sound server
// connected), so that nothing of it is loaded before it is wanted and a later Play starts
// at once. Open checks the file and raises EMCIDeviceError with a descriptive message when
// it cannot be played; Play streams it to the sound server in the background and returns
// at once; Close stops a sound still playing. Failures of Play and Close are kept in
// LastError() and never raised. No call waits on the sound file, the module or the server
// for longer than a short bound, whatever the file system does.
#pragma once

#include "platform/audioerrors.h"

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

    void setFileName(const QString &fileName);

    // Starts getting the sound stack ready on a thread of its own, once; returns at once and
    // never raises. When no thread can be had, nothing is under way, and the next
    // prepare() or Open() tries again.
    void prepare();
    // Whether the preparation has finished, with or without a sound module.
    bool isPrepared() const;

    // Closes the device if one is open, stopping its sound and waiting until it has
    // stopped; never raises.
    void Close();
    // Closes any open device, then opens FileName, positioned at its start; prepares
    // first if that has not been asked for. Raises EMCIDeviceError on failure, with a
    // message that says what is wrong with the file or the sound module, also when
    // either does not answer within two seconds or no thread can be had for it.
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
