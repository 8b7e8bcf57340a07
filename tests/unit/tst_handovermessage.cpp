// SPDX-License-Identifier: GPL-2.0-or-later
// The line a later copy sends the first copy at a hand-over: "activate", then the
// launcher's token and user time when known. Any client can send one, so what reads it
// takes nothing else for a hand-over, passes on a token only if it is printable text
// within its limit, and a time only if it fits in 32 bits.
#include "instance/endpoint.h"

#include <QTest>

class tst_HandOverMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void writtenLineReadsBack_data();
    void writtenLineReadsBack();
};

void tst_HandOverMessage::read_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("handOver");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<uint>("userTime");

    const QByteArray longest(1024, 't');
    QTest::newRow("the bare command") << QByteArray("activate\n") << true << QByteArray() << 0u;
    QTest::newRow("a token and a time")
        << QByteArray("activate token=launcher-token_42 time=4242\n") << true
        << QByteArray("launcher-token_42") << 4242u;
    QTest::newRow("the fields in either order")
        << QByteArray("activate time=7 token=abc\n") << true << QByteArray("abc") << 7u;
    QTest::newRow("an unknown field is passed over")
        << QByteArray("activate colour=red token=abc\n") << true << QByteArray("abc") << 0u;
    QTest::newRow("what follows the line's end is not read")
        << QByteArray("activate\ntoken=abc time=7\n") << true << QByteArray() << 0u;

    QTest::newRow("no line end, no hand-over")
        << QByteArray("activate token=abc") << false << QByteArray() << 0u;
    QTest::newRow("an empty line is no hand-over")
        << QByteArray("\n") << false << QByteArray() << 0u;
    QTest::newRow("another command is no hand-over")
        << QByteArray("raise\n") << false << QByteArray() << 0u;
    QTest::newRow("a word that only starts with the command is no hand-over")
        << QByteArray("activated\n") << false << QByteArray() << 0u;
    QTest::newRow("the command in capitals is no hand-over")
        << QByteArray("ACTIVATE\n") << false << QByteArray() << 0u;
    QTest::newRow("fields after a tab are no hand-over")
        << QByteArray("activate\ttoken=abc\n") << false << QByteArray() << 0u;

    QTest::newRow("a token with a control character is left out") << QByteArray(
        "activate token=ab\x01"
        "c time=5\n") << true << QByteArray() << 5u;
    QTest::newRow("a token beyond ASCII is left out")
        << QByteArray("activate token=caf\xc3\xa9\n") << true << QByteArray() << 0u;
    QTest::newRow("an empty token is no token")
        << QByteArray("activate token= time=3\n") << true << QByteArray() << 3u;
    QTest::newRow("a token of 1024 bytes is kept")
        << QByteArray("activate token=" + longest + "\n") << true << longest << 0u;
    QTest::newRow("a token of 1025 bytes is left out")
        << QByteArray("activate token=" + longest + "t\n") << true << QByteArray() << 0u;

    QTest::newRow("the largest 32-bit time")
        << QByteArray("activate time=4294967295\n") << true << QByteArray() << 4294967295u;
    QTest::newRow("a time beyond 32 bits is no time")
        << QByteArray("activate time=4294967296\n") << true << QByteArray() << 0u;
    QTest::newRow("a number of many digits does not wrap round into a time")
        << QByteArray("activate time=18446744073709551617\n") << true << QByteArray() << 0u;
    QTest::newRow("a time with a letter is no time")
        << QByteArray("activate time=12a\n") << true << QByteArray() << 0u;
    QTest::newRow("a negative time is no time")
        << QByteArray("activate time=-5\n") << true << QByteArray() << 0u;
}

void tst_HandOverMessage::read()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, handOver);
    QFETCH(QByteArray, token);
    QFETCH(uint, userTime);

    Instance::HandOverRequest request;
    request.token.append("left over");
    request.userTime = 99;
    QCOMPARE(
        Instance::parseHandOverMessage(line.constData(), size_t(line.size()), request), handOver);
    QCOMPARE(QByteArray(request.token.c_str()), token);
    QCOMPARE(request.userTime, userTime);
}

void tst_HandOverMessage::writtenLineReadsBack_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<uint>("userTime");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("tokenRead");

    QTest::newRow("nothing to pass on")
        << QByteArray() << 0u << QByteArray("activate\n") << QByteArray();
    QTest::newRow("a token and a time")
        << QByteArray("id_TIME7") << 7u << QByteArray("activate token=id_TIME7 time=7\n")
        << QByteArray("id_TIME7");
    QTest::newRow("a token with a blank is not written")
        << QByteArray("two words") << 0u << QByteArray("activate\n") << QByteArray();
}

void tst_HandOverMessage::writtenLineReadsBack()
{
    QFETCH(QByteArray, token);
    QFETCH(uint, userTime);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, tokenRead);

    Instance::HandOverRequest sent;
    sent.token.append(token.constData());
    sent.userTime = userTime;
    const auto message = Instance::handOverMessage(sent);
    QCOMPARE(QByteArray(message.c_str()), line);
    Instance::HandOverRequest received;
    QVERIFY(Instance::parseHandOverMessage(message.c_str(), message.size(), received));
    QCOMPARE(QByteArray(received.token.c_str()), tokenRead);
    QCOMPARE(received.userTime, userTime);
}

QTEST_APPLESS_MAIN(tst_HandOverMessage)
#include "tst_handovermessage.moc"
