// SPDX-License-Identifier: GPL-2.0-or-later
// Sound fixtures for tests: 16-bit PCM wave files made in memory, tones and silence to fill
// them, and a private PulseAudio with one null sink whose output can be recorded, so that a
// test hears what was played without the desktop's sound server.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

namespace TestSupport {

using namespace Qt::StringLiterals;

constexpr int sampleRate = 44100;
// Recorded levels in 16-bit units: the fixtures and the chime play far above loud; the null
// sink gives exact zeros while nothing plays.
constexpr int loud = 3000;
constexpr int silent = 30;
constexpr int serverTimeout = 5000;

template<typename Number>
void appendLittleEndian(QByteArray &bytes, Number value)
{
    char buffer[sizeof(Number)];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, static_cast<qsizetype>(sizeof(Number)));
}

// The 44-byte header of integer PCM. A data size too large for the RIFF size field leaves
// that field at its largest value, as a writer of a huge file would.
inline QByteArray waveHeader(quint16 channels, quint32 rate, quint32 dataBytes)
{
    QByteArray header;
    header.append("RIFF");
    appendLittleEndian<quint32>(
        header, dataBytes > 0xffffffffu - 36 ? 0xffffffffu : 36 + dataBytes);
    header.append("WAVEfmt ");
    appendLittleEndian<quint32>(header, 16);
    appendLittleEndian<quint16>(header, 1); // integer PCM
    appendLittleEndian<quint16>(header, channels);
    appendLittleEndian<quint32>(header, rate);
    appendLittleEndian<quint32>(header, rate * channels * 2);
    appendLittleEndian<quint16>(header, static_cast<quint16>(channels * 2));
    appendLittleEndian<quint16>(header, 16);
    header.append("data");
    appendLittleEndian<quint32>(header, dataBytes);
    return header;
}

// A whole wave file; with more than one channel the samples are taken as interleaved frames.
inline QByteArray waveFile(
    const QList<qint16> &samples, quint16 channels = 1, quint32 rate = sampleRate)
{
    QByteArray file = waveHeader(channels, rate, static_cast<quint32>(samples.size() * 2));
    for (qint16 sample : samples)
        appendLittleEndian<quint16>(file, static_cast<quint16>(sample));
    return file;
}

// A file of size bytes that holds only the header: the rest is a hole, so a file of
// gigabytes takes no disk space.
inline bool writeSparseFile(const QString &path, const QByteArray &header, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size()
        && file.resize(size);
}

// A 440 Hz sine at half scale, mono.
inline QList<qint16> tone(double seconds)
{
    QList<qint16> samples;
    const auto count = static_cast<qsizetype>(seconds * sampleRate);
    for (qsizetype index = 0; index < count; ++index)
        samples.append(static_cast<qint16>(16000
            * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(index) / sampleRate)));
    return samples;
}

inline QList<qint16> silence(double seconds)
{
    return QList<qint16>(static_cast<qsizetype>(seconds * sampleRate), 0);
}

// A helper process that ends with the test, also when the test is killed: a sound server
// left behind would run for good.
inline void tieToTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Records the null sink's monitor, mono 16-bit, for as long as it lives.
class Capture
{
public:
    explicit Capture(const QByteArray &server)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
            [this] { m_bytes += m_process.readAllStandardOutput(); });
        // Its complaint when the server goes away is expected here.
        m_process.setStandardErrorFile(QProcess::nullDevice());
        tieToTest(m_process);
        m_process.start(u"parecord"_s,
            {u"--server=%1"_s.arg(QString::fromUtf8(server)), u"-d"_s, u"nullsink.monitor"_s,
                u"--latency-msec=10"_s, u"--raw"_s, u"--format=s16le"_s, u"--channels=1"_s,
                u"--rate=44100"_s});
    }
    ~Capture()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    // The monitor sends silence while nothing plays, so data flowing means it records.
    bool waitUntilRecording()
    {
        return QTest::qWaitFor([this] { return frames() > 0; }, serverTimeout);
    }

    qsizetype frames() const { return m_bytes.size() / 2; }

    int peak(qsizetype from, qsizetype to) const
    {
        int result = 0;
        for (qsizetype frame = from; frame < std::min(to, frames()); ++frame)
            result = std::max(
                result, std::abs(int(qFromLittleEndian<qint16>(m_bytes.constData() + 2 * frame))));
        return result;
    }

    bool waitForSoundAfter(qsizetype from)
    {
        return QTest::qWaitFor([&] { return peak(from, frames()) > loud; }, serverTimeout);
    }

    // Waits until the last length frames recorded after from are silent.
    bool waitForSilenceAfter(qsizetype from, qsizetype length)
    {
        return QTest::qWaitFor(
            [&] {
                const qsizetype end = frames();
                return end - from > length && peak(end - length, end) < silent;
            },
            serverTimeout);
    }

    // Waits until the last half second recorded is silent: what was playing has ended.
    bool waitForQuiet() { return waitForSilenceAfter(0, sampleRate / 2); }

    bool waitForFrames(qsizetype count)
    {
        return QTest::qWaitFor([&] { return frames() >= count; }, serverTimeout);
    }

private:
    QProcess m_process;
    QByteArray m_bytes;
};

// A private PulseAudio with one null sink at a fixed socket in its own folder (which only
// its owner may enter), and, once asked for, a recording of what it plays. It can be hung,
// killed as by a crash and started again at the same address.
class SoundServer
{
public:
    explicit SoundServer(const QString &folder) : m_folder(folder) { }
    ~SoundServer() { kill(); }
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    QByteArray address() const { return "unix:" + QFile::encodeName(socketPath()); }

    // Returns once the server listens; nothing is recorded yet.
    bool start()
    {
        // What a crashed server left behind; the new one listens at the same address.
        QFile::remove(socketPath());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DISPLAY"_s);
        // Every server on one session bus claims the same name there, and only the first
        // starts: the private servers of tests that run side by side keep off the bus.
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_folder);
        environment.insert(u"HOME"_s, m_folder);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tieToTest(m_process);
        m_process.start(u"pulseaudio"_s,
            {u"--daemonize=no"_s, u"--use-pid-file=no"_s, u"--exit-idle-time=-1"_s, u"-n"_s,
                u"--log-level=error"_s, u"--load=module-null-sink sink_name=nullsink"_s,
                u"--load=module-native-protocol-unix auth-anonymous=1"_s});
        return m_process.waitForStarted()
            && QTest::qWaitFor([this] { return QFile::exists(socketPath()); }, serverTimeout);
    }

    // Starts recording; a new recording takes up to two seconds to deliver its first frame
    // (Capture::waitUntilRecording), so that several servers may wait side by side.
    Capture &record()
    {
        m_capture = std::make_unique<Capture>(address());
        return *m_capture;
    }

    // For tests that measure from the first frame a restarted server plays.
    bool startAndRecord() { return start() && record().waitUntilRecording(); }

    Capture &capture() { return *m_capture; }

    // As a hung server: its socket stays open and nothing answers.
    void freeze() { ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP); }
    void thaw() { ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT); }

    // As a crash would end it: at once, leaving its socket behind.
    void kill()
    {
        m_capture.reset();
        if (m_process.state() == QProcess::NotRunning)
            return;
        thaw();
        m_process.kill();
        m_process.waitForFinished();
    }

    // As a clean shutdown ends it: its socket goes too.
    void stop()
    {
        kill();
        QFile::remove(socketPath());
    }

private:
    QString socketPath() const { return m_folder + u"/pulse/native"_s; }

    QString m_folder;
    QProcess m_process;
    std::unique_ptr<Capture> m_capture;
};

} // namespace TestSupport
