// Completions of real runs while the desktop's sound server is missing or is killed in the
// middle of the chime: no error box and no crash, since playing fails silently, and once
// the server is back the next completion is heard again through its null sink.
#include "windows.h"

#include "platform/audioerrors.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int serverTimeout = 5000;
// In 16-bit units: the chime peaks far above this; the null sink gives exact zeros
// while nothing plays.
constexpr int loud = 3000;
constexpr int silent = 30;

// A helper process that ends with the test, also when the test is killed.
void tieToTest(QProcess &process)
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

    bool waitForSoundAfter(qsizetype from)
    {
        return QTest::qWaitFor([&] { return peak(from) > loud; }, serverTimeout);
    }

    // Waits until the last half second recorded is silent: what was playing has ended.
    bool waitForQuiet()
    {
        constexpr qsizetype halfSecond = 22050;
        return QTest::qWaitFor(
            [&] {
                const qsizetype end = frames();
                return end > halfSecond && peak(end - halfSecond, end) < silent;
            },
            serverTimeout);
    }

private:
    int peak(qsizetype from, qsizetype to = -1) const
    {
        int result = 0;
        for (qsizetype frame = from; frame < (to < 0 ? frames() : to); ++frame)
            result = std::max(
                result, std::abs(int(qFromLittleEndian<qint16>(m_bytes.constData() + 2 * frame))));
        return result;
    }

    QProcess m_process;
    QByteArray m_bytes;
};

// A private PulseAudio with one null sink at a fixed socket in its own folder, which can
// be killed and started again at the same address.
class SoundServer
{
public:
    explicit SoundServer(const QString &folder) : m_folder(folder) { }
    ~SoundServer() { kill(); }
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    QByteArray address() const { return "unix:" + QFile::encodeName(socketPath()); }
    Capture &capture() { return *m_capture; }

    bool start()
    {
        // What a crashed server left behind; the new one listens at the same address.
        QFile::remove(socketPath());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DISPLAY"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_folder);
        environment.insert(u"HOME"_s, m_folder);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tieToTest(m_process);
        m_process.start(u"pulseaudio"_s,
            {u"--daemonize=no"_s, u"--use-pid-file=no"_s, u"--exit-idle-time=-1"_s, u"-n"_s,
                u"--log-level=error"_s, u"--load=module-null-sink sink_name=nullsink"_s,
                u"--load=module-native-protocol-unix auth-anonymous=1"_s});
        if (!m_process.waitForStarted()
            || !QTest::qWaitFor([this] { return QFile::exists(socketPath()); }, serverTimeout))
            return false;
        m_capture = std::make_unique<Capture>(address());
        return m_capture->waitUntilRecording();
    }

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

private:
    QString socketPath() const { return m_folder + u"/pulse/native"_s; }

    QString m_folder;
    QProcess m_process;
    std::unique_ptr<Capture> m_capture;
};

// Ends a run: the display reads 0 and 0, and the next tick finds no time left. Returns
// whether the completion window was shown modally; it is dismissed with OK.
qint64 residentMemory()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// A valid stereo header declaring almost 4 GiB of samples, then nothing but a hole.
bool writeSparseChime(const QString &path)
{
    QByteArray header;
    const auto add32 = [&header](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        header.append(bytes, 4);
    };
    const auto add16 = [&header](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        header.append(bytes, 2);
    };
    header.append("RIFF");
    add32(0xffffffffu);
    header.append("WAVEfmt ");
    add32(16);
    add16(1);
    add16(2);
    add32(44100);
    add32(44100 * 4);
    add16(4);
    add16(16);
    header.append("data");
    add32(0xffffffffu - 36);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size()
        && file.resize(qint64(4) << 30);
}

bool completeRun(Windows &windows)
{
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    Form1->Minutes->setText(u"0"_s);
    Form1->Seconds->setText(u"0"_s);
    bool shown = false;
    QTimer::singleShot(0, qApp, [&shown] {
        shown = Finished->isVisible() && QApplication::activeModalWidget() == Finished;
        QTest::keyClick(Finished->BitBtn1, Qt::Key_Return);
    });
    windows.tick();
    return shown;
}

} // namespace

class tst_SoundServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void missingServerIsSilentUntilItComes();
    void serverKilledMidSoundIsSurvived();
    void hungServerDoesNotHoldUpACompletion();
    void hugeChimeIsStreamedAndStoppedByTheNext();

private:
    QTemporaryDir m_folder;
    std::unique_ptr<SoundServer> m_server;
};

void tst_SoundServer::initTestCase()
{
    QVERIFY(m_folder.isValid());
    if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty()
        || QStandardPaths::findExecutable(u"parecord"_s).isEmpty())
        QSKIP("pulseaudio and parecord (packages pulseaudio, pulseaudio-utils) are needed to "
              "hear what is played");
    QVERIFY2(QFile::exists(u"tada.wav"_s), "the test runs in the run folder, beside tada.wav");
}

void tst_SoundServer::init()
{
    const QString folder = m_folder.filePath(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_server = std::make_unique<SoundServer>(folder);
    // Read by the sound output when it connects, so set before the windows exist.
    qputenv("PULSE_SERVER", m_server->address());
}

void tst_SoundServer::cleanup()
{
    m_server.reset();
}

void tst_SoundServer::missingServerIsSilentUntilItComes()
{
    Windows windows;
    QVERIFY(completeRun(windows));
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    // Found by the sound output's thread, a moment after Play has returned.
    QTRY_COMPARE(Platform::MediaError(Form1->MediaPlayer1->LastError()),
        Platform::MediaError::NoSoundServer);

    QVERIFY(m_server->start());
    const qsizetype from = m_server->capture().frames();
    QVERIFY(completeRun(windows));
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY2(m_server->capture().waitForSoundAfter(from), "the chime was not heard");
}

void tst_SoundServer::serverKilledMidSoundIsSurvived()
{
    QVERIFY(m_server->start());
    Windows windows;
    qsizetype from = m_server->capture().frames();
    QVERIFY(completeRun(windows));
    QVERIFY2(m_server->capture().waitForSoundAfter(from), "the chime was not heard");

    // The chime lasts well over a second: it is still playing.
    m_server->kill();
    QTRY_COMPARE(Platform::MediaError(Form1->MediaPlayer1->LastError()),
        Platform::MediaError::SoundServerLost);
    QVERIFY(completeRun(windows));
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QTRY_VERIFY(Form1->MediaPlayer1->LastError() != 0);

    QVERIFY(m_server->start());
    from = m_server->capture().frames();
    QVERIFY(completeRun(windows));
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY2(m_server->capture().waitForSoundAfter(from), "the chime was not heard again");
    QVERIFY(Form1->Button_Start->isVisible());
}

void tst_SoundServer::hungServerDoesNotHoldUpACompletion()
{
    QVERIFY(m_server->start());
    Windows windows;
    QVERIFY(completeRun(windows));

    // The sound output waits for a silent server only for a short bound at each step.
    m_server->freeze();
    QVERIFY(completeRun(windows));
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY(completeRun(windows));
    QVERIFY(Form1->Button_Start->isVisible());

    m_server->thaw();
    // What was asked for while it hung may play now; the next chime comes after it.
    QVERIFY(m_server->capture().waitForQuiet());
    const qsizetype from = m_server->capture().frames();
    QVERIFY(completeRun(windows));
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY2(m_server->capture().waitForSoundAfter(from), "the chime was not heard after");
}

void tst_SoundServer::hugeChimeIsStreamedAndStoppedByTheNext()
{
    QFile goodChime(u"tada.wav"_s);
    QVERIFY(goodChime.open(QIODevice::ReadOnly));
    const QByteArray chime = goodChime.readAll();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    const auto restoreFolder = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    QVERIFY(writeSparseChime(u"tada.wav"_s));

    QVERIFY(m_server->start());
    Windows windows;
    const qint64 residentBefore = residentMemory();
    QVERIFY(completeRun(windows));
    // Some six hours of silence start to play; a second of it is streamed here.
    QTest::qWait(1000);
    QCOMPARE(Form1->MediaPlayer1->LastError(), 0);
    const qint64 growth = residentMemory() - residentBefore;
    qInfo("a second of a sparse 4 GiB chime grew resident memory by %lld KiB", growth / 1024);
    QVERIFY(growth < (qint64(64) << 20));

    // Cut short under the player's feet: it reads to the new end and stops there.
    QVERIFY(QFile::resize(u"tada.wav"_s, 44));
    QTest::qWait(300);
    QFile::remove(u"tada.wav"_s);
    QFile replacement(u"tada.wav"_s);
    QVERIFY(replacement.open(QIODevice::WriteOnly) && replacement.write(chime) == chime.size());
    replacement.close();
    const qsizetype from = m_server->capture().frames();
    QVERIFY(completeRun(windows));
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY2(m_server->capture().waitForSoundAfter(from), "the chime after it was not heard");
}

QTEST_MAIN(tst_SoundServer)
#include "tst_soundserver.moc"
