// SPDX-License-Identifier: GPL-2.0-or-later
// How copies recognise one key whatever the case of its title: the file name that stands
// for a key at the endpoint (lower case by Unicode's simple mapping, percent-encoded into one
// plain name, a long title named by a hash of it, the display after an at sign), and the
// comparison of a title with an X11 window's, in UTF-8 or in Latin-1.
#include "instance/casefolding.h"
#include "instance/instancefolder.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Instance::Encoding;

Q_DECLARE_METATYPE(Encoding)

namespace {

const QByteArray prefix = "arcolino-TApplication-";

QByteArray keyName(const QByteArray &title, const QByteArray &displayTag = {})
{
    return Instance::keyName(title.constData(), displayTag.constData()).c_str();
}

} // namespace

class tst_KeyName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileName_data();
    void fileName();
    void longTitleIsNamedByAHash_data();
    void longTitleIsNamedByAHash();
    void titlesCompare_data();
    void titlesCompare();
};

void tst_KeyName::fileName_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("displayTag");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("the program's own key") << "Arcolino"_ba << QByteArray() << prefix + "arcolino";
    QTest::newRow("titles that differ in case alone name one key")
        << "ARCOLINO"_ba << QByteArray() << prefix + "arcolino";
    QTest::newRow("case beyond ASCII does not count, and the letters are encoded")
        << "\xc3\x89T\xc3\x89"_ba << QByteArray() << prefix + "%C3%A9t%C3%A9";
    QTest::newRow("a slash is encoded, so the key stays in its folder")
        << "a/../b"_ba << QByteArray() << prefix + "a%2F..%2Fb";
    QTest::newRow("a blank and a per cent sign are encoded")
        << "a b%"_ba << QByteArray() << prefix + "a%20b%25";
    QTest::newRow("the unreserved marks are kept")
        << "a-b_c.d~e"_ba << QByteArray() << prefix + "a-b_c.d~e";
    QTest::newRow("a byte that is not UTF-8 is encoded as it is")
        << "caf\xe9"_ba << QByteArray() << prefix + "caf%E9";
    QTest::newRow("the display follows an at sign")
        << "Arcolino"_ba
        << "wayland-64768-12"_ba << prefix + "arcolino@wayland-64768-12";
    QTest::newRow("a title of 160 letters is kept whole")
        << QByteArray(160, 'A') << QByteArray() << prefix + QByteArray(160, 'a');
}

void tst_KeyName::fileName()
{
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, displayTag);
    QFETCH(QByteArray, name);
    QCOMPARE(keyName(title, displayTag), name);
}

void tst_KeyName::longTitleIsNamedByAHash_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("sameInAnotherCase");

    QTest::newRow("161 letters") << QByteArray(161, 'a') << QByteArray(161, 'A');
    QTest::newRow("a title that outgrows the limit once encoded")
        << "\xc3\xa9"_ba.repeated(30) << "\xc3\x89"_ba.repeated(30);
    QTest::newRow("a title longer than a file name")
        << "Arcolino "_ba.repeated(40) << "ARCOLINO "_ba.repeated(40);
}

void tst_KeyName::longTitleIsNamedByAHash()
{
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, sameInAnotherCase);

    const QByteArray name = keyName(title);
    QVERIFY2(name.startsWith(prefix + "hash-"), name.constData());
    QCOMPARE_LE(name.size(), 255);
    QCOMPARE(keyName(sameInAnotherCase), name);
    QCOMPARE_NE(keyName(title + "x"), name);
}

void tst_KeyName::titlesCompare_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<Encoding>("firstEncoding");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("equal");

    const Encoding utf8 = Encoding::Utf8;
    const Encoding latin1 = Encoding::Latin1;
    QTest::newRow("the same title") << "Arcolino"_ba << utf8 << "Arcolino"_ba << true;
    QTest::newRow("ASCII letters in another case")
        << "Arcolino"_ba << utf8 << "aRCOLINO"_ba << true;
    QTest::newRow("letters beyond ASCII in another case")
        << "\xc3\xa9t\xc3\xa9"_ba << utf8 << "\xc3\x89T\xc3\x89"_ba << true;
    QTest::newRow("a Latin-1 title against a UTF-8 one")
        << "\xc9t\xc9"_ba << latin1 << "\xc3\xa9t\xc3\xa9"_ba << true;
    QTest::newRow("each Latin-1 byte is a letter, never part of a sequence")
        << "\xc3\xa9"_ba << latin1 << "\xc3\xa9"_ba << false;
    QTest::newRow("the Kelvin sign is a capital k") << "\xe2\x84\xaa"_ba << utf8 << "k"_ba << true;
    QTest::newRow("one letter to one letter: sharp s is not SS") << "stra\xc3\x9f"
                                                                    "e"_ba
                                                                 << utf8 << "STRASSE"_ba << false;
    QTest::newRow("another letter") << "Arcolino"_ba << utf8 << "Arcolina"_ba << false;
    QTest::newRow("a longer title") << "Arcolino"_ba << utf8 << "Arcolino 2"_ba << false;
    QTest::newRow("a shorter title") << "Arcolino 2"_ba << utf8 << "Arcolino"_ba << false;
    QTest::newRow("two empty titles") << QByteArray() << utf8 << QByteArray() << true;
    QTest::newRow("bytes that are not UTF-8 compare as they are")
        << "caf\xe9"_ba << utf8 << "caf\xe9"_ba << true;
    QTest::newRow("bytes that are not UTF-8 have no case")
        << "caf\xe9"_ba << utf8 << "CAF\xc9"_ba << false;
    QTest::newRow("a sequence cut short is not the letter")
        << "caf\xc3"_ba << utf8 << "caf\xc3\xa9"_ba << false;
}

// Both ways round, since either title may be the window's.
void tst_KeyName::titlesCompare()
{
    QFETCH(QByteArray, first);
    QFETCH(Encoding, firstEncoding);
    QFETCH(QByteArray, second);
    QFETCH(bool, equal);

    QCOMPARE(Instance::equalIgnoringCase(first.constData(), size_t(first.size()), firstEncoding,
                 second.constData(), size_t(second.size()), Encoding::Utf8),
        equal);
    QCOMPARE(Instance::equalIgnoringCase(second.constData(), size_t(second.size()), Encoding::Utf8,
                 first.constData(), size_t(first.size()), firstEncoding),
        equal);
}

QTEST_APPLESS_MAIN(tst_KeyName)
#include "tst_keyname.moc"
