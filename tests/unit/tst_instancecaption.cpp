// SPDX-License-Identifier: GPL-2.0-or-later
#include "instance/instanceguard.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_InstanceCaption : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void captionFromExecutable_data();
    void captionFromExecutable();
};

void tst_InstanceCaption::captionFromExecutable_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("caption");

    QTest::newRow("letters after the first are lowered") << u"RodeZidev.exe"_s << u"Rodezidev"_s;
    QTest::newRow("first letter keeps its case") << u"rODEZIDEV"_s << u"rodezidev"_s;
    QTest::newRow("name without a full stop is whole") << u"arcolino"_s << u"arcolino"_s;
    QTest::newRow("folder is left out") << u"/usr/bin/Arcolino"_s << u"Arcolino"_s;
    QTest::newRow("cut at the first full stop") << u"/usr/bin/arco.lino.x"_s << u"arco"_s;
    QTest::newRow("full stop in the folder does not count")
        << u"/opt/my.apps/Timer"_s << u"Timer"_s;
    QTest::newRow("relative path") << u"./build/ARCOLINO"_s << u"Arcolino"_s;
    QTest::newRow("name starting with a full stop is empty") << u"/tmp/.hidden"_s << QString();
    QTest::newRow("letters beyond ASCII are lowered") << u"ÉTÉ.bin"_s << u"Été"_s;
}

void tst_InstanceCaption::captionFromExecutable()
{
    QFETCH(QString, path);
    QFETCH(QString, caption);
    QCOMPARE(QString::fromUtf8(Instance::captionFromExecutable(path.toUtf8().constData()).c_str()),
        caption);
}

QTEST_APPLESS_MAIN(tst_InstanceCaption)
#include "tst_instancecaption.moc"
