// SPDX-License-Identifier: GPL-2.0-or-later
// The platform decision, against Qt 6.4's own rules: which entry the toolkit would take
// for each environment, given which plugins are installed and which displays answer.
#include "start/displaydecision.h"

#include <QMap>
#include <QTest>

using namespace Qt::StringLiterals;
using Start::DisplayKind;

namespace {

class TableProbe final : public Start::DisplayProbe
{
public:
    // Plugins count as installed unless listed as missing, while displays count as dead unless the
    // row says they answer.
    TableProbe(const QStringList &environment, const QStringList &missingPlugins, bool x11,
        const QStringList &waylandSockets)
        : m_missing(missingPlugins), m_x11(x11), m_waylandSockets(waylandSockets)
    {
        for (const QString &entry : environment) {
            // Split at the first equals sign, so a value may hold more of them. "QT_QPA_PLATFORM="
            // is stored with an empty value, which differs from not being stored. An entry without
            // an equals sign would become both name and value.
            const qsizetype equals = entry.indexOf(u'=');
            m_environment.insert(entry.left(equals).toUtf8(), entry.mid(equals + 1).toUtf8());
        }
    }

    const char *environment(const char *name) const override
    {
        const auto found = m_environment.constFind(QByteArray(name));
        // Like getenv, null means unset and an empty text means set to nothing. The pointer leads
        // into the map's own bytes and stays valid as long as the probe, because the map does not
        // change after construction.
        return found == m_environment.constEnd() ? nullptr : found->constData();
    }
    bool pluginInstalled(const char *fileName) const override
    {
        return !m_missing.contains(QString::fromUtf8(fileName));
    }
    bool x11Reachable() override { return m_x11; }
    bool waylandReachable(const char *path) override
    {
        // The whole path is compared, so a row also checks how the decision joins the runtime
        // folder and the socket name.
        return m_waylandSockets.contains(QString::fromUtf8(path));
    }

private:
    QMap<QByteArray, QByteArray> m_environment;
    QStringList m_missing;
    bool m_x11;
    QStringList m_waylandSockets;
};

const QString waylandPlugin = u"libqwayland-generic.so"_s;
const QString runtime = u"XDG_RUNTIME_DIR=/run/user/1"_s;
// The socket that the runtime folder above and WAYLAND_DISPLAY=wayland-1 give together.
const QString compositor = u"/run/user/1/wayland-1"_s;

} // namespace

class tst_DisplayPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decision_data();
    void decision();
};

void tst_DisplayPlatform::decision_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("missingPlugins");
    QTest::addColumn<bool>("x11Answers");
    QTest::addColumn<QStringList>("waylandAnswersAt");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<DisplayKind>("kind");
    QTest::addColumn<bool>("waylandSession");
    QTest::addColumn<QString>("failureMentions");

    const QStringList none;
    const QStringList session
        = {runtime, u"WAYLAND_DISPLAY=wayland-1"_s, u"DISPLAY=:1"_s, u"XDG_SESSION_TYPE=wayland"_s};

    QTest::newRow("X11 session") << QStringList {u"DISPLAY=:1"_s} << none << true << none
                                 << u"xcb"_s << DisplayKind::X11 << false << QString();
    QTest::newRow("Wayland session with Xwayland takes Wayland first")
        << session << none << true << QStringList {compositor} << u"wayland"_s
        << DisplayKind::Wayland << true << QString();
    QTest::newRow("WAYLAND_DISPLAY alone names a Wayland session")
        << QStringList {runtime, u"WAYLAND_DISPLAY=wayland-1"_s, u"DISPLAY=:1"_s} << none << true
        << QStringList {compositor} << u"wayland"_s << DisplayKind::Wayland << true << QString();
    QTest::newRow("XDG_SESSION_TYPE=wayland alone, default socket")
        << QStringList {runtime, u"XDG_SESSION_TYPE=wayland"_s} << none << false
        << QStringList {u"/run/user/1/wayland-0"_s} << u"wayland"_s << DisplayKind::Wayland << true
        << QString();
    QTest::newRow("session type is compared exactly")
        << QStringList {runtime, u"XDG_SESSION_TYPE=Wayland"_s, u"DISPLAY=:1"_s} << none << true
        << QStringList {u"/run/user/1/wayland-0"_s} << u"xcb"_s << DisplayKind::X11 << false
        << QString();
    QTest::newRow("x11 session type does not keep Wayland out")
        << QStringList {runtime, u"XDG_SESSION_TYPE=x11"_s, u"WAYLAND_DISPLAY=wayland-1"_s,
               u"DISPLAY=:1"_s}
        << none << true << QStringList {compositor} << u"wayland"_s << DisplayKind::Wayland << true
        << QString();
    QTest::newRow("GNOME's Wayland session takes Xwayland first")
        << (session + QStringList {u"XDG_CURRENT_DESKTOP=GNOME"_s}) << none << true
        << QStringList {compositor} << u"xcb"_s << DisplayKind::X11 << true << QString();
    QTest::newRow("GNOME is found in a desktop list, in any case")
        << (session + QStringList {u"XDG_CURRENT_DESKTOP=ubuntu:gnome-classic"_s}) << none << true
        << QStringList {compositor} << u"xcb"_s << DisplayKind::X11 << true << QString();
    QTest::newRow("GNOME is found in the session desktop")
        << (session + QStringList {u"XDG_SESSION_DESKTOP=gnome"_s}) << none << true
        << QStringList {compositor} << u"xcb"_s << DisplayKind::X11 << true << QString();
    QTest::newRow("GNOME without Xwayland runs natively")
        << (session + QStringList {u"XDG_CURRENT_DESKTOP=GNOME"_s}) << none << false
        << QStringList {compositor} << u"wayland"_s << DisplayKind::Wayland << true << QString();
    QTest::newRow("GNOME: QT_QPA_PLATFORM keeps the user's choice")
        << (session + QStringList {u"XDG_CURRENT_DESKTOP=GNOME"_s, u"QT_QPA_PLATFORM=wayland"_s})
        << none << true << QStringList {compositor} << u"wayland"_s << DisplayKind::Wayland << true
        << QString();
    QTest::newRow("Plasma's Wayland session stays native")
        << (session + QStringList {u"XDG_CURRENT_DESKTOP=KDE"_s}) << none << true
        << QStringList {compositor} << u"wayland"_s << DisplayKind::Wayland << true << QString();
    QTest::newRow("GNOME on X11 is as any X11 session")
        << QStringList {u"DISPLAY=:1"_s, u"XDG_CURRENT_DESKTOP=GNOME"_s, u"XDG_SESSION_TYPE=x11"_s}
        << none << true << none << u"xcb"_s << DisplayKind::X11 << false << QString();
    QTest::newRow("Wayland session without a compositor falls through to X11")
        << session << none << true << none << u"xcb"_s << DisplayKind::X11 << false << QString();
    QTest::newRow("Wayland session without the Wayland plugin runs on Xwayland")
        << session << QStringList {waylandPlugin} << true << QStringList {compositor} << u"xcb"_s
        << DisplayKind::X11 << true << QString();
    QTest::newRow("QT_QPA_PLATFORM takes Xwayland on a Wayland session")
        << (session + QStringList {u"QT_QPA_PLATFORM=xcb"_s}) << none << true
        << QStringList {compositor} << u"xcb"_s << DisplayKind::X11 << true << QString();
    QTest::newRow("empty QT_QPA_PLATFORM is as unset")
        << QStringList {u"DISPLAY=:1"_s, u"QT_QPA_PLATFORM="_s} << none << true << none << u"xcb"_s
        << DisplayKind::X11 << false << QString();
    QTest::newRow("fallback list: first entry without a display falls through")
        << (session + QStringList {u"QT_QPA_PLATFORM=wayland;xcb"_s}) << none << true << none
        << u"xcb"_s << DisplayKind::X11 << false << QString();
    QTest::newRow("fallback list: first entry that answers is taken")
        << (session + QStringList {u"QT_QPA_PLATFORM=wayland;xcb"_s}) << none << true
        << QStringList {compositor} << u"wayland"_s << DisplayKind::Wayland << true << QString();
    QTest::newRow("name in any case, arguments kept")
        << QStringList {u"DISPLAY=:1"_s, u"QT_QPA_PLATFORM=XCB:nogl"_s} << none << true << none
        << u"XCB:nogl"_s << DisplayKind::X11 << false << QString();
    QTest::newRow("plugin not installed falls through")
        << (session + QStringList {u"QT_QPA_PLATFORM=wayland-egl;offscreen"_s})
        << QStringList {u"libqwayland-egl.so"_s} << true << QStringList {compositor}
        << u"offscreen"_s << DisplayKind::Headless << true << QString();
    QTest::newRow("unknown plugin and empty entries are passed over")
        << QStringList {u"QT_QPA_PLATFORM=;foo;;minimal"_s} << none << false << none << u"minimal"_s
        << DisplayKind::Headless << false << QString();
    QTest::newRow("absolute WAYLAND_DISPLAY is the socket itself")
        << QStringList {u"WAYLAND_DISPLAY=/tmp/compositor"_s} << none << false
        << QStringList {u"/tmp/compositor"_s} << u"wayland"_s << DisplayKind::Wayland << true
        << QString();
    QTest::newRow("no display at all") << none << none << false << none << QString()
                                       << DisplayKind::None << false << u"DISPLAY is not set"_s;
    QTest::newRow("dead DISPLAY") << QStringList {u"DISPLAY=:9"_s} << none << false << none
                                  << QString() << DisplayKind::None << false << u"DISPLAY=:9"_s;
    QTest::newRow("Wayland with no compositor, no X")
        << QStringList {runtime, u"WAYLAND_DISPLAY=wayland-1"_s} << none << false << none
        << QString() << DisplayKind::None << false << compositor;
    QTest::newRow("Wayland without a runtime folder names no socket")
        << QStringList {u"WAYLAND_DISPLAY=wayland-1"_s} << none << false << none << QString()
        << DisplayKind::None << false << u"XDG_RUNTIME_DIR is not set"_s;
    QTest::newRow("only separators name no platform")
        << QStringList {u"DISPLAY=:1"_s, u"QT_QPA_PLATFORM=;:"_s} << none << true << none
        << QString() << DisplayKind::None << false << u"QT_QPA_PLATFORM names no platform"_s;
}

void tst_DisplayPlatform::decision()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, missingPlugins);
    QFETCH(bool, x11Answers);
    QFETCH(QStringList, waylandAnswersAt);
    QFETCH(QString, entry);
    QFETCH(DisplayKind, kind);
    QFETCH(bool, waylandSession);
    QFETCH(QString, failureMentions);

    TableProbe probe(environment, missingPlugins, x11Answers, waylandAnswersAt);
    const Start::DisplayDecision decided = Start::decideDisplay(probe);
    QCOMPARE(decided.kind, kind);
    QCOMPARE(QString::fromUtf8(decided.entry.c_str()), entry);
    QCOMPARE(decided.waylandSession, waylandSession);
    const QString failure = QString::fromUtf8(decided.failure.c_str());
    QVERIFY2(failure.contains(failureMentions), qPrintable(failure));
    QCOMPARE(failure.isEmpty(), kind != DisplayKind::None);
}

QTEST_APPLESS_MAIN(tst_DisplayPlatform)
#include "tst_displayplatform.moc"
