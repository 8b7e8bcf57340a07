// SPDX-License-Identifier: GPL-2.0-or-later
// How a folder's name is shown in the error box: what decodes as UTF-8 as it is, every
// other byte and every control or formatting character as an escape, and a long name cut
// in the middle without cutting a character or an escape.
#include "sound/foldername.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_FolderName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shownAs_data();
    void shownAs();
};

void tst_FolderName::shownAs_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");

    const QString cut = QString(QChar(0x2026));
    QTest::newRow("a plain name as it is") << "/home/me/practice"_ba << u"/home/me/practice"_s;
    QTest::newRow("letters beyond ASCII as they are") << "/home/zo\xc3\xab/\xc3\xbc"
                                                         "bung"_ba
                                                      << u"/home/zo\u00eb/\u00fcbung"_s;
    QTest::newRow("a byte that is not UTF-8 escaped") << "/tmp/caf\xe9"_ba << u"/tmp/caf\\xE9"_s;
    QTest::newRow("a sequence cut short escaped byte by byte")
        << "/tmp/\xe2\x82"_ba << u"/tmp/\\xE2\\x82"_s;
    QTest::newRow("an overlong form escaped") << "/\xc0\xaf"_ba << u"/\\xC0\\xAF"_s;
    QTest::newRow("a surrogate half escaped") << "/\xed\xa0\x80"_ba << u"/\\xED\\xA0\\x80"_s;
    QTest::newRow("a number beyond Unicode escaped")
        << "/\xf4\x90\x80\x80"_ba << u"/\\xF4\\x90\\x80\\x80"_s;
    QTest::newRow("a lead byte no sequence starts with escaped")
        << "/\xf8\x88\x80\x80\x80"_ba << u"/\\xF8\\x88\\x80\\x80\\x80"_s;
    QTest::newRow("a line break escaped") << "/a\nb"_ba << u"/a\\x0Ab"_s;
    QTest::newRow("a C1 control escaped") << "/a\xc2\x85"
                                             "b"_ba
                                          << u"/a\\u0085b"_s;
    QTest::newRow("a bidirectional override escaped") << "/a\xe2\x80\xae"
                                                         "b"_ba
                                                      << u"/a\\u202Eb"_s;
    QTest::newRow("a line separator escaped") << "/a\xe2\x80\xa8"
                                                 "b"_ba
                                              << u"/a\\u2028b"_s;
    QTest::newRow("a character beyond the first plane as it is")
        << "/\xf0\x9f\x8e\xb5"_ba << u"/\U0001F3B5"_s;

    const QByteArray limit(Platform::Sound::shownFolderNameLimit, 'a');
    QTest::newRow("a name at the limit whole") << limit << QString::fromLatin1(limit);
    const QByteArray longName = "/start" + QByteArray(300, 'm') + "/end";
    QTest::newRow("a longer name keeps its start and its end")
        << longName
        << QString::fromLatin1(longName.left(53)) + cut + QString::fromLatin1(longName.right(106));
    QTest::newRow("a long name cut between whole escapes")
        << QByteArray(200, '\xff') << u"\\xFF"_s.repeated(53) + cut + u"\\xFF"_s.repeated(106);
    const QByteArray wide = QByteArray("\xf0\x9f\x8e\xb5").repeated(200);
    QTest::newRow("a long name cut between whole characters")
        << wide << u"\U0001F3B5"_s.repeated(53) + cut + u"\U0001F3B5"_s.repeated(106);
}

void tst_FolderName::shownAs()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QCOMPARE(Platform::Sound::shownFolderName(name), shown);
}

QTEST_APPLESS_MAIN(tst_FolderName)
#include "tst_foldername.moc"
