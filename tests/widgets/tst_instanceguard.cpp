// SPDX-License-Identifier: GPL-2.0-or-later
// The single-instance guard over its local endpoint, the mechanism used where there is no
// X11 window list; it runs without a display, in a runtime folder of the test's own.
#include "platform/instancefolder.h"
#include "platform/instanceguard.h"
#include "platform/windowactivation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Platform::InstanceGuard;

namespace {

constexpr auto endpoint = InstanceGuard::Mechanism::LocalEndpoint;

// What a copy before may have left at the endpoint's path.
enum class Leftover { KilledCopysSocket, DatagramSocket, PlainFile };

// A socket bound at path, of the given type; listening if it is a stream socket.
int bindSocket(const QByteArray &path, int type)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    const int descriptor = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    if (type == SOCK_STREAM)
        ::listen(descriptor, 1);
    return descriptor;
}

} // namespace

Q_DECLARE_METATYPE(Leftover)

class TestInstanceGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void searchFindsTheClaimedKey_data();
    void searchFindsTheClaimedKey();
    void handOverReachesTheListener();
    void handOverBeforeListeningIsKept();
    void activationTokenIsPassedOn_data();
    void activationTokenIsPassedOn();
    void leftoverAtTheEndpointDoesNotBlock_data();
    void leftoverAtTheEndpointDoesNotBlock();
    void silentCopyDoesNotHoldUpTheHandOver();
    void endingCopyRemovesItsEndpoint();
    void runtimeFolderOpenToOthersIsNotUsed();
    void bringToFrontRestoresMinimisedWindow();

private:
    QByteArray keyPath(const QString &title) const;

    QTemporaryDir m_runtime;
    QObject m_context;
    int m_activations = 0;
};

void TestInstanceGuard::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(QFile::setPermissions(
        m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestInstanceGuard::init()
{
    m_activations = 0;
}

QByteArray TestInstanceGuard::keyPath(const QString &title) const
{
    return Platform::instanceKeyPath(QFile::encodeName(m_runtime.path()), title);
}

void TestInstanceGuard::searchFindsTheClaimedKey_data()
{
    QTest::addColumn<QString>("firstTitle");
    QTest::addColumn<QString>("secondTitle");
    QTest::addColumn<bool>("found");

    QTest::newRow("same title is found") << u"Arcolino"_s << u"Arcolino"_s << true;
    QTest::newRow("case does not count") << u"Arcolino"_s << u"aRCOLINO"_s << true;
    QTest::newRow("case beyond ASCII does not count") << u"Été"_s << u"éTÉ"_s << true;
    QTest::newRow("other title is not found") << u"Arcolino"_s << u"Arcolino 2"_s << false;
    QTest::newRow("title with a slash stays in the folder") << u"a/../b"_s << u"A/../B"_s << true;
}

void TestInstanceGuard::searchFindsTheClaimedKey()
{
    QFETCH(QString, firstTitle);
    QFETCH(QString, secondTitle);
    QFETCH(bool, found);

    InstanceGuard first(u"arcolino"_s, endpoint);
    QCOMPARE(first.mechanism(), endpoint);
    QCOMPARE(first.title(), u"arcolino"_s);
    QVERIFY(!first.claim(firstTitle));
    QCOMPARE(first.title(), firstTitle);
    InstanceGuard second(u"arcolino"_s, endpoint);
    QCOMPARE(second.claim(secondTitle), found);
    QCOMPARE(second.title(), secondTitle);
}

void TestInstanceGuard::handOverReachesTheListener()
{
    InstanceGuard first(u"arcolino"_s, endpoint);
    QVERIFY(!first.claim(u"Arcolino"_s));
    first.listen(&m_context, [this] { ++m_activations; });
    for (int copy = 1; copy <= 3; ++copy) {
        InstanceGuard later(u"arcolino"_s, endpoint);
        QVERIFY(later.claim(u"Arcolino"_s));
        later.handOver();
        QTRY_COMPARE(m_activations, copy);
    }
}

// The program listens only once its windows exist; a copy may hand over before that.
void TestInstanceGuard::handOverBeforeListeningIsKept()
{
    InstanceGuard first(u"arcolino"_s, endpoint);
    QVERIFY(!first.claim(u"Arcolino"_s));
    {
        InstanceGuard second(u"arcolino"_s, endpoint);
        QVERIFY(second.claim(u"Arcolino"_s));
        second.handOver();
    }
    first.listen(&m_context, [this] { ++m_activations; });
    QTRY_COMPARE(m_activations, 1);
}

void TestInstanceGuard::activationTokenIsPassedOn_data()
{
    QTest::addColumn<QByteArray>("activationToken");
    QTest::addColumn<QByteArray>("startupId");
    QTest::addColumn<QByteArray>("passedOn");
    QTest::newRow("the launcher's activation token")
        << QByteArray("launcher-token_42") << QByteArray() << QByteArray("launcher-token_42");
    QTest::newRow("activation token before startup id") << QByteArray(
        "launcher-token_42") << QByteArray("id_TIME7") << QByteArray("launcher-token_42");
    QTest::newRow("startup id where it is the only one")
        << QByteArray() << QByteArray("gnome-shell/arcolino/7-0-host_TIME7")
        << QByteArray("gnome-shell/arcolino/7-0-host_TIME7");
    QTest::newRow("a token with a blank is not passed on")
        << QByteArray("two words") << QByteArray() << QByteArray();
    QTest::newRow("an overlong token is not passed on")
        << QByteArray(1025, 'a') << QByteArray() << QByteArray();
}

void TestInstanceGuard::activationTokenIsPassedOn()
{
    QFETCH(QByteArray, activationToken);
    QFETCH(QByteArray, startupId);
    QFETCH(QByteArray, passedOn);
    // Without a compositor to ask, no token comes from elsewhere.
    const QByteArray waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    Platform::offerActivation({}, 0);
    InstanceGuard first(u"arcolino"_s, endpoint);
    QVERIFY(!first.claim(u"Arcolino"_s));
    QByteArray tokenSeen;
    first.listen(&m_context, [&] {
        tokenSeen = Platform::offeredActivationToken();
        ++m_activations;
    });
    InstanceGuard second(u"arcolino"_s, endpoint);
    QVERIFY(second.claim(u"Arcolino"_s));
    const auto setOrUnset = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    setOrUnset("XDG_ACTIVATION_TOKEN", activationToken);
    setOrUnset("DESKTOP_STARTUP_ID", startupId);
    second.handOver();
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    setOrUnset("WAYLAND_DISPLAY", waylandDisplay.isEmpty() ? QByteArray() : waylandDisplay);
    QTRY_COMPARE(m_activations, 1);
    QCOMPARE(tokenSeen, passedOn);
}

void TestInstanceGuard::leftoverAtTheEndpointDoesNotBlock_data()
{
    QTest::addColumn<Leftover>("leftover");

    QTest::newRow("socket of a killed copy") << Leftover::KilledCopysSocket;
    QTest::newRow("socket of another kind") << Leftover::DatagramSocket;
    QTest::newRow("plain file") << Leftover::PlainFile;
}

void TestInstanceGuard::leftoverAtTheEndpointDoesNotBlock()
{
    QFETCH(Leftover, leftover);
    const QByteArray path = keyPath(u"Arcolino"_s);
    int held = -1;
    if (leftover == Leftover::KilledCopysSocket) {
        close(bindSocket(path, SOCK_STREAM));
    } else if (leftover == Leftover::DatagramSocket) {
        held = bindSocket(path, SOCK_DGRAM);
    } else {
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::exists(QFile::decodeName(path)));

    InstanceGuard first(u"arcolino"_s, endpoint);
    QVERIFY(!first.claim(u"Arcolino"_s));
    first.listen(&m_context, [this] { ++m_activations; });
    InstanceGuard second(u"arcolino"_s, endpoint);
    QVERIFY(second.claim(u"Arcolino"_s));
    second.handOver();
    QTRY_COMPARE(m_activations, 1);
    if (held >= 0)
        close(held);
}

// A listener that never accepts: the next copy takes it for a copy, hands over and goes on.
void TestInstanceGuard::silentCopyDoesNotHoldUpTheHandOver()
{
    const QByteArray path = keyPath(u"Arcolino"_s);
    const int silent = bindSocket(path, SOCK_STREAM);
    {
        InstanceGuard copy(u"arcolino"_s, endpoint);
        QVERIFY(copy.claim(u"Arcolino"_s));
        copy.handOver();
    }
    close(silent);
    unlink(path.constData());
}

void TestInstanceGuard::endingCopyRemovesItsEndpoint()
{
    const QString path = QFile::decodeName(keyPath(u"Arcolino"_s));
    {
        InstanceGuard first(u"arcolino"_s, endpoint);
        QVERIFY(!first.claim(u"Arcolino"_s));
        QVERIFY(QFile::exists(path));
    }
    QVERIFY(!QFile::exists(path));
    InstanceGuard next(u"arcolino"_s, endpoint);
    QVERIFY(!next.claim(u"Arcolino"_s));
}

void TestInstanceGuard::runtimeFolderOpenToOthersIsNotUsed()
{
    QTemporaryDir open;
    QVERIFY(open.isValid());
    QVERIFY(chmod(QFile::encodeName(open.path()).constData(), 0755) == 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    const QString title = u"Arcolino test %1"_s.arg(QCoreApplication::applicationPid());
    {
        InstanceGuard first(u"arcolino"_s, endpoint);
        QVERIFY(!first.claim(title));
        InstanceGuard second(u"arcolino"_s, endpoint);
        const bool found = second.claim(title);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QVERIFY(found);
        QVERIFY(QDir(open.path()).isEmpty());
    }
}

void TestInstanceGuard::bringToFrontRestoresMinimisedWindow()
{
    Platform::bringToFront(nullptr);
    QWidget window;
    window.showMaximized();
    window.showMinimized();
    QVERIFY(window.isMinimized());
    Platform::bringToFront(&window);
    QVERIFY(!window.isMinimized());
    QVERIFY(window.isMaximized());
}

QTEST_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
