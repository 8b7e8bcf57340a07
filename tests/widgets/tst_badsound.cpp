// SPDX-License-Identifier: GPL-2.0-or-later
// What the media player opens, and completions of real runs with a bad ./tada.wav in the
// current folder: each one either stops with the sound device error, whose box says what is
// wrong, and leaves the stalled look, or, for a file that is odd but playable, completes;
// and the next completion with a good chime works. The one table of what the media player
// refuses to open. No sound server is needed: playing fails silently.
#include "windows.h"

#include "platform/audioerrors.h"
#include "platform/dialogs.h"
#include "support/currentfolder.h"
#include "support/processfigures.h"
#include "support/soundfixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using Platform::MediaError;

namespace {

enum class Fixture {
    Missing,
    MissingFolderOnTheWay,
    Empty,
    TruncatedHeader,
    Text,
    Folder,
    Fifo,
    Device,
    Unreadable,
    SymlinkLoop,
    HugeDeclaredSize,
    FortyChannels,
    UnsupportedRate,
};

QByteArray silentWave(quint16 channels, int frames)
{
    const auto bytes = static_cast<quint32>(frames * channels * 2);
    return waveHeader(channels, 44100, bytes) + QByteArray(static_cast<qsizetype>(bytes), '\0');
}

bool write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// Puts the fixture at ./tada.wav; the current folder is a fresh one.
bool makeFixture(Fixture fixture, const QByteArray &chime)
{
    const QString name = u"tada.wav"_s;
    const QByteArray path = QFile::encodeName(QDir::current().absoluteFilePath(name));
    switch (fixture) {
    case Fixture::Missing:
        return true;
    case Fixture::MissingFolderOnTheWay:
        return QFile::link(u"missing/tada.wav"_s, name);
    case Fixture::Empty:
        return write(name, {});
    case Fixture::TruncatedHeader:
        return write(name, chime.left(20));
    case Fixture::Text:
        return write(name, "Time's up!\nTake a break.\n");
    case Fixture::Folder:
        return QDir::current().mkdir(name);
    case Fixture::Fifo:
        return ::mkfifo(path.constData(), 0600) == 0;
    case Fixture::Device:
        return QFile::link(u"/dev/zero"_s, name);
    case Fixture::Unreadable:
        return write(name, chime) && QFile::setPermissions(name, QFile::WriteOwner);
    case Fixture::SymlinkLoop:
        return QFile::link(u"loop.wav"_s, name) && QFile::link(name, u"loop.wav"_s);
    case Fixture::HugeDeclaredSize:
        return write(name, waveHeader(1, 44100, 0xfffffff0u) + QByteArray(4410 * 2, '\0'));
    case Fixture::FortyChannels:
        return write(name, silentWave(40, 100));
    case Fixture::UnsupportedRate:
        return write(name, waveFile(tone(0.01), 1, 1000000));
    }
    return false;
}

// Replaces whatever ./tada.wav is with the good chime.
bool putGoodChime(const QByteArray &chime)
{
    QDir::current().rmdir(u"tada.wav"_s);
    QFile::remove(u"tada.wav"_s);
    return write(u"tada.wav"_s, chime);
}

// Where the chime is looked for: the current folder, which the test makes.
enum class Folder { Plain, NameNotUtf8, LongerThanTheKernelNames, Removed };

// Makes the folder of the given kind the current one for its lifetime, by its bytes, which
// a QString may not hold; the previous current folder comes back, and the folders go.
class OddCurrentFolder
{
public:
    explicit OddCurrentFolder(Folder kind)
        : m_previous(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_kind(kind)
    {
        const QByteArray base = QFile::encodeName(m_base.path());
        switch (kind) {
        case Folder::Plain:
            enter(base + "/practice");
            break;
        case Folder::NameNotUtf8:
            enter(base + "/caf\xe9");
            break;
        case Folder::LongerThanTheKernelNames:
            // Each step is short; the whole is more than the kernel names (4,096 bytes).
            m_valid = ::chdir(base.constData()) == 0;
            for (int step = 0; m_valid && step < 20; ++step)
                enter(QByteArray(250, 'd'));
            break;
        case Folder::Removed:
            enter(base + "/gone");
            m_valid = m_valid && ::rmdir((base + "/gone").constData()) == 0;
            m_entered.clear();
            break;
        }
    }
    ~OddCurrentFolder()
    {
        // Deepest first, each left for its parent before it is removed.
        while (!m_entered.isEmpty() && ::chdir("..") == 0)
            ::rmdir(m_entered.takeLast().constData());
        if (m_previous >= 0 && ::fchdir(m_previous) == 0)
            ::close(m_previous);
    }
    OddCurrentFolder(const OddCurrentFolder &) = delete;
    OddCurrentFolder &operator=(const OddCurrentFolder &) = delete;

    bool isValid() const { return m_valid && m_previous >= 0 && m_base.isValid(); }
    // The name the message shows for it, or its start where it is too long to show whole.
    QString shownName() const
    {
        const QString base = m_base.path();
        switch (m_kind) {
        case Folder::Plain:
            return base + u"/practice"_s;
        case Folder::NameNotUtf8:
            return base + u"/caf\\xE9"_s;
        case Folder::LongerThanTheKernelNames:
            return base + u"/ddd"_s;
        case Folder::Removed:
            break;
        }
        return QString();
    }

private:
    void enter(const QByteArray &folder)
    {
        m_valid = ::mkdir(folder.constData(), 0700) == 0 && ::chdir(folder.constData()) == 0;
        if (m_valid)
            m_entered << folder.mid(folder.lastIndexOf('/') + 1);
    }

    QTemporaryDir m_base;
    int m_previous;
    Folder m_kind;
    bool m_valid = true;
    QByteArrayList m_entered;
};

} // namespace

Q_DECLARE_METATYPE(Folder)

class tst_BadSound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void openAccepts_data();
    void openAccepts();
    void badChimeFailsOrPlaysThenAGoodOneWorks_data();
    void badChimeFailsOrPlaysThenAGoodOneWorks();
    void missingChimeNamesTheFolderLookedIn_data();
    void missingChimeNamesTheFolderLookedIn();

private:
    QString fixture(const QString &name, const QByteArray &contents);

    QByteArray m_chime;
    QTemporaryDir m_folder;
};

void tst_BadSound::initTestCase()
{
    QFile chime(u"tada.wav"_s);
    QVERIFY2(chime.open(QIODevice::ReadOnly), "the test runs in the run folder, beside tada.wav");
    m_chime = chime.readAll();
    QVERIFY(m_chime.size() > 44);
    QVERIFY(m_folder.isValid());
    // Play failures are silent, so no sound server is needed; none is asked for.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
}

QString tst_BadSound::fixture(const QString &name, const QByteArray &contents)
{
    const QString path = m_folder.filePath(name);
    if (!write(path, contents))
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

void tst_BadSound::openAccepts_data()
{
    QTest::addColumn<QString>("fileName");

    QTest::newRow("the chime in the current folder") << u"tada.wav"_s;
    QTest::newRow("a backslash as folder separator") << u".\\tada.wav"_s;
    QTest::newRow("a sound without frames") << fixture(u"nothing.wav"_s, waveFile({}));
    QTest::newRow("stereo") << fixture(u"stereo.wav"_s, waveFile(tone(0.1), 2));
}

void tst_BadSound::openAccepts()
{
    QFETCH(QString, fileName);
    QVERIFY2(QFile::exists(QString(fileName).replace(u'\\', u'/')),
        "the test runs in the run folder, where the build puts tada.wav");

    Platform::TMediaPlayer player;
    player.setFileName(fileName);
    player.Open();
    QVERIFY(player.isOpen());
    QCOMPARE(player.LastError(), 0);
    player.Close();
    QVERIFY(!player.isOpen());
}

void tst_BadSound::badChimeFailsOrPlaysThenAGoodOneWorks_data()
{
    QTest::addColumn<Fixture>("fixture");
    // What the error box says, in part, and the player's error code; empty and None when
    // the run completes.
    QTest::addColumn<QString>("says");
    QTest::addColumn<MediaError>("error");

    QTest::newRow("a missing chime is not found")
        << Fixture::Missing << u"was not found"_s << MediaError::FileNotFound;
    QTest::newRow("a missing folder on the way is not found")
        << Fixture::MissingFolderOnTheWay << u"was not found"_s << MediaError::FileNotFound;
    QTest::newRow("an empty chime is empty")
        << Fixture::Empty << u"is empty"_s << MediaError::EmptyFile;
    QTest::newRow("a truncated header cannot be played")
        << Fixture::TruncatedHeader << u"cannot be played"_s << MediaError::UnrecognisedSound;
    QTest::newRow("a text file cannot be played")
        << Fixture::Text << u"cannot be played"_s << MediaError::UnrecognisedSound;
    QTest::newRow("a folder is not a sound")
        << Fixture::Folder << u"is a folder"_s << MediaError::NotARegularFile;
    QTest::newRow("a FIFO is refused without blocking")
        << Fixture::Fifo << u"not a regular file"_s << MediaError::NotARegularFile;
    QTest::newRow("a device is not a regular file")
        << Fixture::Device << u"not a regular file"_s << MediaError::NotARegularFile;
    QTest::newRow("an unreadable chime is denied")
        << Fixture::Unreadable << u"denied"_s << MediaError::AccessDenied;
    QTest::newRow("a symbolic link loop cannot be opened")
        << Fixture::SymlinkLoop << u"could not be opened"_s << MediaError::CannotOpenFile;
    QTest::newRow("forty channels are more than the output takes")
        << Fixture::FortyChannels << u"40 channels"_s << MediaError::UnsupportedChannelCount;
    QTest::newRow("a sample rate the output does not take")
        << Fixture::UnsupportedRate << u"1000000 Hz"_s << MediaError::UnsupportedSampleRate;
    QTest::newRow("a header that overstates the data plays what is there")
        << Fixture::HugeDeclaredSize << QString() << MediaError::None;
}

void tst_BadSound::badChimeFailsOrPlaysThenAGoodOneWorks()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, says);
    QFETCH(MediaError, error);
    if (fixture == Fixture::Unreadable && ::geteuid() == 0)
        QSKIP("permissions do not stop root from reading");

    const TemporaryCurrentFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(makeFixture(fixture, m_chime));

    Windows windows;
    // Start gets the sound output ready, with descriptors of its own; counted from then.
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QTRY_VERIFY(Form1->MediaPlayer1->isPrepared());
    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    const qsizetype descriptorsBefore = openDescriptors();
    const bool completed = windows.completeRun();

    if (says.isEmpty()) {
        QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
        QVERIFY(completed);
        QVERIFY(Form1->Button_Start->isVisible());
    } else {
        QCOMPARE(windows.errors.size(), 1);
        QCOMPARE(windows.errorKinds.first(), u"EMCIDeviceError"_s);
        const QString message = windows.errors.first();
        QVERIFY2(message.contains(u"./tada.wav"_s) && message.contains(says), qPrintable(message));
        QCOMPARE(MediaError(Form1->MediaPlayer1->LastError()), error);
        QVERIFY(!Form1->MediaPlayer1->isOpen());
        QVERIFY(!completed);
        QVERIFY(!Finished->isVisible());
        QVERIFY(!Form1->Timer1->Enabled());
        QVERIFY(Form1->Button_Pause->isVisible());
        QVERIFY(!Form1->Button_Start->isVisible());
        QCOMPARE(Form1->Minutes->text(), u"20"_s);
        QCOMPARE(Form1->Gauge1->Progress(), 0);
        // Whatever was opened to look at the file is closed again.
        QCOMPARE(openDescriptors(), descriptorsBefore);
        QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    }

    windows.errors.clear();
    QVERIFY(putGoodChime(m_chime));
    QVERIFY(windows.completeRun());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY(!Finished->isVisible());
    QVERIFY(Form1->Button_Start->isVisible());
    QCOMPARE(Form1->Seconds->text(), u"0"_s);
    QCOMPARE(Form1->Minutes->text(), u"20"_s);
}

void tst_BadSound::missingChimeNamesTheFolderLookedIn_data()
{
    QTest::addColumn<Folder>("folder");

    QTest::newRow("the current folder by its name") << Folder::Plain;
    QTest::newRow("a name that is not UTF-8 with its bytes escaped") << Folder::NameNotUtf8;
    QTest::newRow("a name longer than the kernel gives shortened in the middle")
        << Folder::LongerThanTheKernelNames;
    QTest::newRow("a removed folder said to be gone") << Folder::Removed;
}

void tst_BadSound::missingChimeNamesTheFolderLookedIn()
{
    QFETCH(Folder, folder);
    const OddCurrentFolder current(folder);
    QVERIFY(current.isValid());

    Windows windows;
    QVERIFY(!windows.completeRun());
    QCOMPARE(windows.errors.size(), 1);
    QCOMPARE(MediaError(Form1->MediaPlayer1->LastError()), MediaError::FileNotFound);
    const QString text = Platform::errorBoxText(windows.errors.first());
    const QString notFound = u"The sound file \"./tada.wav\" was not found"_s;
    switch (folder) {
    case Folder::Plain:
    case Folder::NameNotUtf8:
        QCOMPARE(text, notFound + u" in "_s + current.shownName() + u"."_s);
        break;
    case Folder::LongerThanTheKernelNames:
        // Some five thousand characters would make a box wider than any screen.
        QVERIFY2(text.startsWith(notFound + u" in "_s + current.shownName())
                && text.contains(QChar(0x2026)) && text.endsWith(u"ddd."_s)
                && text.size() < notFound.size() + 200,
            qPrintable(text));
        break;
    case Folder::Removed:
        QCOMPARE(text, notFound + u": the current folder no longer exists."_s);
        break;
    }
}

QTEST_MAIN(tst_BadSound)
#include "tst_badsound.moc"
