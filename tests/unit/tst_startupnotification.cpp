// SPDX-License-Identifier: GPL-2.0-or-later
// The launcher's startup id: which ids are used, the time of the user's request that ends
// them, and the message that ends the launch feedback.
#include "activation/startupnotification.h"

#include <QTest>

// Checks two functions on a launcher's startup id: timestampOf, which reads the time at its end,
// and removeMessage, which writes the message ending the launch feedback into the caller's buffer.
// Both tables mix usable ids with ones that must be turned down; the first function answers those
// with 0, the second with false.
class tst_StartupNotification : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timestampEndsTheId_data();
    void timestampEndsTheId();
    void removeMessageEscapesTheId_data();
    void removeMessageEscapesTheId();
};

void tst_StartupNotification::timestampEndsTheId_data()
{
    QTest::addColumn<QByteArray>("id");
    // 0 stands for no time, so a missing time and an unusable id look the same to the caller.
    QTest::addColumn<uint>("timestamp");
    QTest::newRow("launcher's id")
        << QByteArray("openbox-412-host-arcolino-3_TIME123456") << 123456u;
    // The search has to find the last marker: starting from the first would meet "1-b_TIME22",
    // which is not a number.
    QTest::newRow("the last _TIME counts") << QByteArray("a_TIME1-b_TIME22") << 22u;
    QTest::newRow("largest 32-bit time") << QByteArray("x_TIME4294967295") << 4294967295u;
    QTest::newRow("beyond 32 bits is none") << QByteArray("x_TIME4294967296") << 0u;
    QTest::newRow("no time") << QByteArray("wayland-token-1f2e") << 0u;
    QTest::newRow("_TIME without digits") << QByteArray("x_TIME") << 0u;
    QTest::newRow("text after the digits") << QByteArray("x_TIME12a") << 0u;
    QTest::newRow("control character: unusable") << QByteArray("x\n_TIME12") << 0u;
    // The id is six characters over idLimit, so it gives no time although its ending is well
    // formed.
    QTest::newRow("overlong: unusable")
        << QByteArray(StartupNotification::idLimit, 'a') + "_TIME1" << 0u;
}

void tst_StartupNotification::timestampEndsTheId()
{
    QFETCH(QByteArray, id);
    QFETCH(uint, timestamp);
    QCOMPARE(StartupNotification::timestampOf(id.constData()), timestamp);
}

void tst_StartupNotification::removeMessageEscapesTheId_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("plain") << QByteArray("host-arcolino-3_TIME9")
                           << QByteArray("remove: ID=host-arcolino-3_TIME9");
    QTest::newRow("blank, quote and backslash escaped")
        << QByteArray("a b\"c\\d") << QByteArray("remove: ID=a\\ b\\\"c\\\\d");
    QTest::newRow("UTF-8 kept") << QByteArray("caf\xc3\xa9")
                                << QByteArray("remove: ID=caf\xc3\xa9");
    // The longest id allowed is idLimit - 1 characters. Every blank doubles, so the buffer must
    // hold the 11 characters of "remove: ID=", twice the id's length and the closing null.
    QTest::newRow("longest id, all escaped") << QByteArray(StartupNotification::idLimit - 1,
        ' ') << "remove: ID=" + QByteArray("\\ ").repeated(int(StartupNotification::idLimit - 1));
    // An empty expected message means that removeMessage must return false.
    QTest::newRow("empty: none") << QByteArray() << QByteArray();
    QTest::newRow("delete character: none") << QByteArray("a\x7f") << QByteArray();
}

void tst_StartupNotification::removeMessageEscapesTheId()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, message);
    // Left unset on purpose of the check below: its contents are read only when removeMessage
    // reports that it made a message.
    char written[StartupNotification::messageLimit];
    const bool made = StartupNotification::removeMessage(id.constData(), written);
    QCOMPARE(made, !message.isEmpty());
    if (made)
        QCOMPARE(QByteArray(written), message);
}

QTEST_APPLESS_MAIN(tst_StartupNotification)
#include "tst_startupnotification.moc"
