// SPDX-License-Identifier: GPL-2.0-or-later
// The single-instance guard's logic, as the front and the program module run it, over its
// local endpoint (the key where there is no X11 window list, and on Wayland sessions):
// claims, searches and hand-overs of copies made in this process, and the first copy's
// listener on the event loop. It runs without a display, in a runtime folder of its own.
#include "activation/launchfeedback.h"
#include "desktop/instancelistener.h"
#include "desktop/windowactivation.h"
#include "instance/instanceguard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using Start::DisplayKind;

namespace {

// What a copy before may have left at the endpoint's path.
enum class Leftover { KilledCopysSocket, DatagramSocket, PlainFile };

// How long a copy may take over a hand-over to a copy that never takes its connection: it
// waits a second at most for room in that copy's queue, and a second more is the machine's.
constexpr qint64 handOverBound = 1000 + 1000;

sockaddr_un socketAddress(const QByteArray &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    return address;
}

int connectTo(const QByteArray &path, int flags = 0)
{
    const sockaddr_un address = socketAddress(path);
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return descriptor;
    close(descriptor);
    return -1;
}

// A socket bound at path, of the given type; listening if it is a stream socket.
int bindSocket(const QByteArray &path, int type)
{
    const sockaddr_un address = socketAddress(path);
    const int descriptor = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    if (type == SOCK_STREAM)
        ::listen(descriptor, 1);
    return descriptor;
}

// Connections to the listener at path until its queue is full, so that the next one has
// to wait; empty if the queue did not fill.
std::vector<int> fillQueue(const QByteArray &path)
{
    std::vector<int> connections;
    for (int descriptor; (descriptor = connectTo(path, SOCK_NONBLOCK)) >= 0;)
        connections.push_back(descriptor);
    if (errno != EAGAIN) {
        for (const int descriptor : connections)
            close(descriptor);
        connections.clear();
    }
    return connections;
}

Start::DisplayDecision decision(
    DisplayKind kind = DisplayKind::Headless, const QByteArray &waylandSocket = {})
{
    Start::DisplayDecision made;
    made.kind = kind;
    made.entry.append(kind == DisplayKind::Wayland ? "wayland" : "offscreen");
    made.waylandSession = !waylandSocket.isEmpty();
    made.waylandSocket.append(waylandSocket.constData());
    return made;
}

// One copy of the program, as far as the guard goes: its claim, and once it is the first
// copy, its listener.
class Copy
{
public:
    explicit Copy(const Start::DisplayDecision &platform = decision())
        : m_decision(platform), m_claim(std::make_unique<Instance::Claim>())
    {
        Instance::openApplicationWindow(*m_claim, m_decision, nullptr, 0, "arcolino");
    }
    ~Copy()
    {
        if (!m_listener)
            Instance::releaseClaim(*m_claim);
    }

    bool claim(const QString &title)
    {
        return Instance::claimTitle(*m_claim, m_decision, title.toUtf8().constData());
    }
    QString title() const { return QString::fromUtf8(m_claim->title.c_str()); }
    void handOver(const QByteArray &token = {}, uint32_t userTime = 0)
    {
        Instance::HandOverRequest request;
        request.token.append(token.constData());
        request.userTime = userTime;
        handOver(request);
    }
    void handOver(const Instance::HandOverRequest &request)
    {
        Instance::handOver(*m_claim, request);
    }
    const Instance::Claim &claimed() const { return *m_claim; }
    Desktop::InstanceListener &listen(Desktop::InstanceListener::Activate activate)
    {
        m_listener = std::make_unique<Desktop::InstanceListener>(*m_claim);
        m_listener->listen(std::move(activate));
        return *m_listener;
    }
    // Ends the copy as the program ends, with its listener.
    void end()
    {
        m_listener.reset();
        Instance::releaseClaim(*m_claim);
    }

private:
    Start::DisplayDecision m_decision;
    std::unique_ptr<Instance::Claim> m_claim;
    std::unique_ptr<Desktop::InstanceListener> m_listener;
};

} // namespace

Q_DECLARE_METATYPE(Leftover)

class tst_InstanceGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void searchFindsTheClaimedKey_data();
    void searchFindsTheClaimedKey();
    void handOverReachesTheListener();
    void handOverBeforeListeningIsKept();
    void activationTokenAndTimeArePassedOn();
    void launcherTokenIsPassedOn_data();
    void launcherTokenIsPassedOn();
    void waylandDisplaysHaveAnEndpointEach();
    void copiesOfOneSessionMeetWhateverTheirRuntimeFolder_data();
    void copiesOfOneSessionMeetWhateverTheirRuntimeFolder();
    void leftoverAtTheEndpointDoesNotBlock_data();
    void leftoverAtTheEndpointDoesNotBlock();
    void silentCopyDoesNotHoldUpTheHandOver_data();
    void silentCopyDoesNotHoldUpTheHandOver();
    void endingCopyRemovesItsEndpoint();
    void aCopyThatAnswersIsNotReplaced();
    void handOversThatWaitTogetherAreOneActivation();
    void runtimeFolderOpenToOthersIsNotUsed();
    void longRuntimeFolderStillHoldsTheEndpoint();
    void idleConnectionsCannotSwitchTheListenerOff();
    void listenerWaitsOutAShortageOfDescriptors();
    void bringToFrontRestoresMinimisedWindow();

private:
    QByteArray keyPath(const QString &title) const;

    QTemporaryDir m_runtime;
    int m_activations = 0;
    Instance::HandOverRequest m_lastRequest;
};

void tst_InstanceGuard::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(QFile::setPermissions(
        m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void tst_InstanceGuard::init()
{
    m_activations = 0;
    m_lastRequest = {};
}

QByteArray tst_InstanceGuard::keyPath(const QString &title) const
{
    return QFile::encodeName(m_runtime.path()) + '/'
        + Instance::keyName(title.toUtf8().constData(), "").c_str();
}

void tst_InstanceGuard::searchFindsTheClaimedKey_data()
{
    QTest::addColumn<QString>("firstTitle");
    QTest::addColumn<QString>("secondTitle");
    QTest::addColumn<bool>("found");

    QTest::newRow("same title is found") << u"Arcolino"_s << u"Arcolino"_s << true;
    QTest::newRow("case does not count") << u"Arcolino"_s << u"aRCOLINO"_s << true;
    QTest::newRow("case beyond ASCII does not count") << u"Été"_s << u"éTÉ"_s << true;
    QTest::newRow("other title is not found") << u"Arcolino"_s << u"Arcolino 2"_s << false;
    QTest::newRow("title with a slash stays in the folder") << u"a/../b"_s << u"A/../B"_s << true;
    QTest::newRow("long title is found")
        << u"Arcolino "_s.repeated(40) << u"ARCOLINO "_s.repeated(40) << true;
}

void tst_InstanceGuard::searchFindsTheClaimedKey()
{
    QFETCH(QString, firstTitle);
    QFETCH(QString, secondTitle);
    QFETCH(bool, found);

    Copy first;
    QCOMPARE(first.title(), u"arcolino"_s);
    QVERIFY(!first.claim(firstTitle));
    QCOMPARE(first.title(), firstTitle);
    Copy second;
    QCOMPARE(second.claim(secondTitle), found);
    QCOMPARE(second.title(), secondTitle);
    QVERIFY(QDir(m_runtime.path()).entryList(QDir::System | QDir::Files).size() >= 1);
}

void tst_InstanceGuard::handOverReachesTheListener()
{
    Copy first;
    QVERIFY(!first.claim(u"Arcolino"_s));
    first.listen([this](const Instance::HandOverRequest &) { ++m_activations; });
    for (int copy = 1; copy <= 3; ++copy) {
        Copy later;
        QVERIFY(later.claim(u"Arcolino"_s));
        later.handOver();
        QTRY_COMPARE(m_activations, copy);
    }
}

// The program listens only once its windows exist; a copy may hand over before that.
void tst_InstanceGuard::handOverBeforeListeningIsKept()
{
    Copy first;
    QVERIFY(!first.claim(u"Arcolino"_s));
    {
        Copy second;
        QVERIFY(second.claim(u"Arcolino"_s));
        second.handOver();
    }
    first.listen([this](const Instance::HandOverRequest &) { ++m_activations; });
    QTRY_COMPARE(m_activations, 1);
}

void tst_InstanceGuard::activationTokenAndTimeArePassedOn()
{
    Copy first;
    QVERIFY(!first.claim(u"Arcolino"_s));
    first.listen([this](const Instance::HandOverRequest &request) {
        m_lastRequest = request;
        ++m_activations;
    });
    Copy second;
    QVERIFY(second.claim(u"Arcolino"_s));
    second.handOver("launcher-token_42", 4242);
    QTRY_COMPARE(m_activations, 1);
    QCOMPARE(m_lastRequest.token.c_str(), "launcher-token_42");
    QCOMPARE(m_lastRequest.userTime, 4242u);
    // A token that is not printable text never reaches the first copy.
    Copy third;
    QVERIFY(third.claim(u"Arcolino"_s));
    third.handOver("bad token\x01");
    QTRY_COMPARE(m_activations, 2);
    QCOMPARE(m_lastRequest.token.c_str(), "");
}

void tst_InstanceGuard::launcherTokenIsPassedOn_data()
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

// What a copy on a Wayland session passes on, from its launcher's environment.
void tst_InstanceGuard::launcherTokenIsPassedOn()
{
    QFETCH(QByteArray, activationToken);
    QFETCH(QByteArray, startupId);
    QFETCH(QByteArray, passedOn);
    // Without a compositor to ask, no token comes from elsewhere.
    const QByteArray waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    const QByteArray folder = QFile::encodeName(m_runtime.path());
    const int display = bindSocket(folder + "/wayland-launcher", SOCK_STREAM);
    const Start::DisplayDecision session
        = decision(DisplayKind::Wayland, folder + "/wayland-launcher");
    Copy first(session);
    QVERIFY(!first.claim(u"Arcolino"_s));
    first.listen([this](const Instance::HandOverRequest &request) {
        m_lastRequest = request;
        ++m_activations;
    });
    Copy second(session);
    QVERIFY(second.claim(u"Arcolino"_s));
    const auto setOrUnset = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    setOrUnset("XDG_ACTIVATION_TOKEN", activationToken);
    setOrUnset("DESKTOP_STARTUP_ID", startupId);
    second.handOver(Activation::prepareHandOver(session, second.claimed()));
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    setOrUnset("WAYLAND_DISPLAY", waylandDisplay.isEmpty() ? QByteArray() : waylandDisplay);
    QTRY_COMPARE(m_activations, 1);
    QCOMPARE(QByteArray(m_lastRequest.token.c_str()), passedOn);
    close(display);
}

// Copies of one Wayland display meet however WAYLAND_DISPLAY names it; copies of
// another display (another session of the same user) do not.
void tst_InstanceGuard::waylandDisplaysHaveAnEndpointEach()
{
    const QByteArray folder = QFile::encodeName(m_runtime.path());
    const int display = bindSocket(folder + "/wayland-test", SOCK_STREAM);
    const int otherDisplay = bindSocket(folder + "/wayland-other", SOCK_STREAM);
    Copy first(decision(DisplayKind::Wayland, folder + "/wayland-test"));
    QVERIFY(!first.claim(u"Arcolino"_s));
    Copy spelledOtherwise(decision(DisplayKind::Headless, folder + "/./wayland-test"));
    QVERIFY(spelledOtherwise.claim(u"Arcolino"_s));
    Copy onAnotherDisplay(decision(DisplayKind::Wayland, folder + "/wayland-other"));
    QVERIFY(!onAnotherDisplay.claim(u"Arcolino"_s));
    close(display);
    close(otherDisplay);
}

void tst_InstanceGuard::copiesOfOneSessionMeetWhateverTheirRuntimeFolder_data()
{
    QTest::addColumn<bool>("runtimeFolderSet");

    QTest::newRow("without XDG_RUNTIME_DIR") << false;
    QTest::newRow("with another private XDG_RUNTIME_DIR") << true;
}

// The session's socket names the folder where its copies meet, whatever XDG_RUNTIME_DIR
// a copy was given (sudo and ssh, say, leave it out).
void tst_InstanceGuard::copiesOfOneSessionMeetWhateverTheirRuntimeFolder()
{
    QFETCH(bool, runtimeFolderSet);
    const QByteArray folder = QFile::encodeName(m_runtime.path());
    const int display = bindSocket(folder + "/wayland-meeting", SOCK_STREAM);
    const Start::DisplayDecision session
        = decision(DisplayKind::Wayland, folder + "/wayland-meeting");
    Copy first(session);
    QVERIFY(!first.claim(u"Arcolino"_s));
    QTemporaryDir other;
    QVERIFY(other.isValid());
    QVERIFY(QFile::setPermissions(
        other.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (runtimeFolderSet)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(other.path()));
    else
        qunsetenv("XDG_RUNTIME_DIR");
    bool found = false;
    {
        Copy second(session);
        found = second.claim(u"Arcolino"_s);
    }
    qputenv("XDG_RUNTIME_DIR", folder);
    close(display);
    QVERIFY(found);
    QVERIFY(QDir(other.path()).isEmpty());
}

void tst_InstanceGuard::leftoverAtTheEndpointDoesNotBlock_data()
{
    QTest::addColumn<Leftover>("leftover");

    QTest::newRow("socket of a killed copy") << Leftover::KilledCopysSocket;
    QTest::newRow("socket of another kind") << Leftover::DatagramSocket;
    QTest::newRow("plain file") << Leftover::PlainFile;
}

void tst_InstanceGuard::leftoverAtTheEndpointDoesNotBlock()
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

    Copy first;
    QVERIFY(!first.claim(u"Arcolino"_s));
    first.listen([this](const Instance::HandOverRequest &) { ++m_activations; });
    Copy second;
    QVERIFY(second.claim(u"Arcolino"_s));
    second.handOver();
    QTRY_COMPARE(m_activations, 1);
    if (held >= 0)
        close(held);
}

void tst_InstanceGuard::silentCopyDoesNotHoldUpTheHandOver_data()
{
    QTest::addColumn<bool>("queueFull");

    QTest::newRow("its queue has room") << false;
    QTest::newRow("its queue is full") << true;
}

// A listener that never accepts: the next copy takes it for a copy, hands over and goes on,
// from its search to the end of its hand-over within the bound.
void tst_InstanceGuard::silentCopyDoesNotHoldUpTheHandOver()
{
    QFETCH(bool, queueFull);
    const QByteArray path = keyPath(u"Arcolino"_s);
    unlink(path.constData());
    const int silent = bindSocket(path, SOCK_STREAM);
    const std::vector<int> queued = queueFull ? fillQueue(path) : std::vector<int>();
    QVERIFY(queueFull != queued.empty());
    QElapsedTimer elapsed;
    elapsed.start();
    bool found = false;
    {
        Copy copy;
        found = copy.claim(u"Arcolino"_s);
        copy.handOver();
    }
    const qint64 took = elapsed.elapsed();
    for (const int descriptor : queued)
        close(descriptor);
    close(silent);
    unlink(path.constData());
    QVERIFY(found);
    QCOMPARE_LE(took, handOverBound);
}

void tst_InstanceGuard::endingCopyRemovesItsEndpoint()
{
    const QString path = QFile::decodeName(keyPath(u"Arcolino"_s));
    {
        Copy first;
        QVERIFY(!first.claim(u"Arcolino"_s));
        first.listen([](const Instance::HandOverRequest &) {});
        QVERIFY(QFile::exists(path));
        first.end();
        QVERIFY(!QFile::exists(path));
    }
    Copy next;
    QVERIFY(!next.claim(u"Arcolino"_s));
}

// A copy held up since its search (stopped, or stalled past the lock's patience) finds at
// the endpoint the copy that claimed meanwhile, and hands over to it instead of taking
// its endpoint away.
void tst_InstanceGuard::aCopyThatAnswersIsNotReplaced()
{
    Copy first;
    QVERIFY(!first.claim(u"Arcolino"_s));
    first.listen([this](const Instance::HandOverRequest &) { ++m_activations; });
    const Instance::Endpoint &listening = first.claimed().endpoint;
    Instance::Folder folder;
    folder.descriptor = listening.folder;
    folder.path = Start::Path(QFile::encodeName(m_runtime.path()).constData());
    Instance::Endpoint late;
    int connection = -1;
    QCOMPARE(Instance::listenAtEndpoint(folder, listening.name.c_str(), late, connection),
        Instance::Listening::CopyAnswers);
    QVERIFY(connection >= 0);
    QCOMPARE(late.descriptor, -1);
    close(connection);
    struct stat status = {};
    QCOMPARE(stat(keyPath(u"Arcolino"_s).constData(), &status), 0);
    QCOMPARE(status.st_ino, listening.inode);
    Copy next;
    QVERIFY(next.claim(u"Arcolino"_s));
    next.handOver();
    QTRY_COMPARE(m_activations, 1);
}

// Hand-overs that arrive together are one activation: any client can send them, and each
// activation costs the windows' time.
void tst_InstanceGuard::handOversThatWaitTogetherAreOneActivation()
{
    Copy first;
    QVERIFY(!first.claim(u"Arcolino"_s));
    first.listen([this](const Instance::HandOverRequest &request) {
        m_lastRequest = request;
        ++m_activations;
    });
    for (int copy = 0; copy < 20; ++copy) {
        Copy later;
        QVERIFY(later.claim(u"Arcolino"_s));
        later.handOver(copy == 19 ? "last-token" : "", uint32_t(copy + 1));
    }
    QTRY_COMPARE(m_activations, 1);
    QTest::qWait(200);
    QCOMPARE(m_activations, 1);
    QCOMPARE(m_lastRequest.token.c_str(), "last-token");
    QCOMPARE(m_lastRequest.userTime, 20u);
}

void tst_InstanceGuard::runtimeFolderOpenToOthersIsNotUsed()
{
    QTemporaryDir open;
    QTemporaryDir temporary;
    QVERIFY(open.isValid() && temporary.isValid());
    QVERIFY(chmod(QFile::encodeName(open.path()).constData(), 0755) == 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    const QString title = u"Arcolino test %1"_s.arg(QCoreApplication::applicationPid());
    bool found = false;
    {
        Copy first;
        QVERIFY(!first.claim(title));
        Copy second;
        found = second.claim(title);
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    qunsetenv("TMPDIR");
    QVERIFY(found);
    QVERIFY(QDir(open.path()).isEmpty());
    QVERIFY(!QDir(temporary.path()).isEmpty());
}

// A socket address holds at most 107 bytes; a deeper folder is reached through its open
// descriptor instead.
void tst_InstanceGuard::longRuntimeFolderStillHoldsTheEndpoint()
{
    const QString deep = m_runtime.path() + u"/"_s + QString(120, u'd');
    QVERIFY(QDir().mkpath(deep));
    QVERIFY(QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
    {
        Copy first;
        QVERIFY(!first.claim(u"Arcolino"_s));
        first.listen([this](const Instance::HandOverRequest &) { ++m_activations; });
        QVERIFY(QFile::exists(
            deep + u"/"_s + QString::fromUtf8(Instance::keyName("Arcolino", "").c_str())));
        Copy second;
        QVERIFY(second.claim(u"Arcolino"_s));
        second.handOver();
        QTRY_COMPARE(m_activations, 1);
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

// Connections that say nothing, more than the 1,024 descriptors the first copy may hold:
// they are dropped (after a time-out, or oldest first), and a hand-over still gets through.
void tst_InstanceGuard::idleConnectionsCannotSwitchTheListenerOff()
{
    constexpr int idleConnections = 1100;
    rlimit saved = {};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
    QVERIFY2(saved.rlim_max >= 2 * idleConnections, "the hard descriptor limit is too low");
    Copy first;
    QVERIFY(!first.claim(u"Arcolino"_s));
    auto &listener = first.listen([this](const Instance::HandOverRequest &) { ++m_activations; });
    const rlimit limited = {1024, saved.rlim_max};
    QVERIFY(setrlimit(RLIMIT_NOFILE, &limited) == 0);

    const QByteArray path = keyPath(u"Arcolino"_s);
    int ready[2];
    QVERIFY(pipe(ready) == 0);
    const pid_t idler = fork();
    if (idler == 0) {
        const rlimit wide = {saved.rlim_max, saved.rlim_max};
        setrlimit(RLIMIT_NOFILE, &wide);
        for (int index = 0; index < idleConnections; ++index)
            connectTo(path);
        [[maybe_unused]] const auto written = write(ready[1], "r", 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    QCOMPARE(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    QTest::qWait(200);
    QCOMPARE_LE(listener.connectionCount(), Desktop::InstanceListener::connectionLimit);

    Copy second;
    QVERIFY(second.claim(u"Arcolino"_s));
    second.handOver();
    QTRY_COMPARE(m_activations, 1);
    QTRY_COMPARE_WITH_TIMEOUT(listener.connectionCount(), size_t(0), 5000);
    kill(idler, SIGKILL);
    waitpid(idler, nullptr, 0);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &saved) == 0);
}

// With no descriptor left to accept a connection with, the listener waits a moment and
// takes the connection once there is room again, instead of giving up for good.
void tst_InstanceGuard::listenerWaitsOutAShortageOfDescriptors()
{
    Copy first;
    QVERIFY(!first.claim(u"Arcolino"_s));
    first.listen([this](const Instance::HandOverRequest &) { ++m_activations; });
    Copy second;
    QVERIFY(second.claim(u"Arcolino"_s));
    rlimit saved = {};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
    const int lowestFree = dup(0);
    close(lowestFree);
    const rlimit exhausted = {rlim_t(lowestFree), saved.rlim_max};
    QVERIFY(setrlimit(RLIMIT_NOFILE, &exhausted) == 0);
    second.handOver();
    QTest::qWait(300);
    const int stillWaiting = m_activations;
    QVERIFY(setrlimit(RLIMIT_NOFILE, &saved) == 0);
    QCOMPARE(stillWaiting, 0);
    QTRY_COMPARE(m_activations, 1);
}

void tst_InstanceGuard::bringToFrontRestoresMinimisedWindow()
{
    // A hand-over that finds no window keeps what the later copy offered for the next one.
    Desktop::offerActivation("launcher-token_42", 0);
    Desktop::bringForward(nullptr);
    QCOMPARE(Desktop::offeredActivationToken(), QByteArray("launcher-token_42"));
    QWidget window;
    window.showMaximized();
    window.showMinimized();
    QVERIFY(window.isMinimized());
    Desktop::bringForward(&window);
    QVERIFY(!window.isMinimized());
    QVERIFY(window.isMaximized());
    QCOMPARE(Desktop::offeredActivationToken(), QByteArray());
}

QTEST_MAIN(tst_InstanceGuard)
#include "tst_instanceguard.moc"
