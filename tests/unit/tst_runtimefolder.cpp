// SPDX-License-Identifier: GPL-2.0-or-later
// Where the copies of one desktop meet: the runtime folders a copy tries, from what
// identifies its desktop (the Wayland socket its session resolves to) before what its
// environment says.
#include "instance/instancefolder.h"

#include <QTest>

class tst_RuntimeFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void candidates_data();
    void candidates();
};

void tst_RuntimeFolder::candidates_data()
{
    QTest::addColumn<QByteArray>("resolvedSocket");
    QTest::addColumn<QByteArray>("runtimeDirectory");
    QTest::addColumn<QByteArrayList>("tried");

    QTest::newRow("a Wayland session meets in its socket's folder first")
        << QByteArray("/run/user/1000/wayland-0") << QByteArray("/tmp/other-runtime")
        << QByteArrayList {"/run/user/1000", "/tmp/other-runtime"};
    QTest::newRow("without XDG_RUNTIME_DIR the socket's folder alone") << QByteArray(
        "/run/user/1000/wayland-0") << QByteArray() << QByteArrayList {"/run/user/1000"};
    QTest::newRow("the same folder twice is tried once")
        << QByteArray("/run/user/1000/wayland-0") << QByteArray("/run/user/1000")
        << QByteArrayList {"/run/user/1000"};
    QTest::newRow("without a Wayland session XDG_RUNTIME_DIR alone")
        << QByteArray() << QByteArray("/run/user/1000") << QByteArrayList {"/run/user/1000"};
    QTest::newRow("a relative XDG_RUNTIME_DIR does not count")
        << QByteArray() << QByteArray("run/user/1000") << QByteArrayList {};
    QTest::newRow("a socket under the root has no folder of its own") << QByteArray(
        "/wayland-0") << QByteArray("/run/user/1000") << QByteArrayList {"/run/user/1000"};
    QTest::newRow("nothing known, nothing tried")
        << QByteArray() << QByteArray() << QByteArrayList {};
}

void tst_RuntimeFolder::candidates()
{
    QFETCH(QByteArray, resolvedSocket);
    QFETCH(QByteArray, runtimeDirectory);
    QFETCH(QByteArrayList, tried);

    const Instance::RuntimeCandidates candidates = Instance::runtimeCandidates(
        resolvedSocket.isNull() ? nullptr : resolvedSocket.constData(),
        runtimeDirectory.isNull() ? nullptr : runtimeDirectory.constData());
    QByteArrayList paths;
    for (int index = 0; index < candidates.count; ++index)
        paths.append(QByteArray(candidates.paths[index].c_str()));
    QCOMPARE(paths, tried);
}

QTEST_APPLESS_MAIN(tst_RuntimeFolder)
#include "tst_runtimefolder.moc"
