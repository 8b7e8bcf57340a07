// TMediaPlayer, a hidden sound player: Close, FileName, Open and Play. Open reads and
// checks the file synchronously and raises EMCIDeviceError with a descriptive message
// when it cannot be played; Play streams it to the desktop's sound server in the
// background and returns at once; Close stops a sound still playing. Failures of Play
// and Close are kept in LastError() and never raised.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace Platform {

class TMediaPlayer : public QObject
{
    Q_OBJECT

public:
    explicit TMediaPlayer(QObject *parent = nullptr);
    ~TMediaPlayer() override;

    QString FileName() const;
    void setFileName(const QString &fileName);

    // Closes the device if one is open; never raises.
    void Close();
    // Closes any open device, then opens FileName. Raises EMCIDeviceError on failure.
    void Open();
    // Starts the sound from the current position and returns at once; never raises.
    void Play();

    bool isOpen() const;
    // 0 after a successful operation, otherwise the code of the last failure.
    int LastError() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Platform
