// SPDX-License-Identifier: GPL-2.0-or-later
// The texts of the error box and the "Application Error" box.
#include "errors/errors.h"
#include "platform/dialogs.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks two text builders: errorBoxText through a table of messages with their expected texts,
// and applicationErrorText through exceptions built on the spot. Qt Test runs a test slot once for
// each row its _data slot adds and pairs the two by name, so they must be renamed together. The
// main macro at the end creates no application object, so what the tests call has to work without
// one.
class tst_DialogTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorBoxAddsAFullStopAfterCharactersAboveIt_data();
    void errorBoxAddsAFullStopAfterCharactersAboveIt();
    void applicationErrorNamesKindModuleAndAddress();
    void applicationErrorKeepsAFinalFullStop();
};

void tst_DialogTexts::errorBoxAddsAFullStopAfterCharactersAboveIt_data()
{
    // QFETCH and QTEST look the columns up by these names at run time, so a misspelt name or
    // another type fails only when the test runs.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter gains one") << u"Unknown error code"_s << u"Unknown error code."_s;
    QTest::newRow("digit gains one") << u"code 7"_s << u"code 7."_s;
    QTest::newRow("question mark gains one") << u"why?"_s << u"why?."_s;
    QTest::newRow("colon gains one") << u"value:"_s << u"value:."_s;
    // The character codes decide: the quote is U+0027, below the full stop at U+002E, so nothing
    // is added, while the digit 7 (U+0037), the colon and the question mark lie above it and gain
    // one.
    QTest::newRow("quote gains none") << u"'' is"_s + u"'"_s << u"'' is'"_s;
    QTest::newRow("full stop stays") << u"done."_s << u"done."_s;
    QTest::newRow("exclamation stays") << u"done!"_s << u"done!"_s;
    QTest::newRow("parenthesis stays") << u"(x)"_s << u"(x)"_s;
    QTest::newRow("comma stays") << u"a,"_s << u"a,"_s;
    QTest::newRow("hyphen stays") << u"a-"_s << u"a-"_s;
    QTest::newRow("space stays") << u"a "_s << u"a "_s;
    QTest::newRow("line break stays") << u"a\n"_s << u"a\n"_s;
    QTest::newRow("empty stays empty") << QString() << QString();
    QTest::newRow("non-ASCII letter gains one") << u"caf\u00e9"_s << u"caf\u00e9."_s;
}

void tst_DialogTexts::errorBoxAddsAFullStopAfterCharactersAboveIt()
{
    QFETCH(QString, message);
    QTEST(Platform::errorBoxText(message), "shown");
}

void tst_DialogTexts::applicationErrorNamesKindModuleAndAddress()
{
    const Errors::OutOfResourcesError error(Errors::notEnoughTimersMessage());
    const QString text = Platform::applicationErrorText(error, u"arcolino"_s);
    static const QRegularExpression pattern(
        u"^Exception OutOfResourcesError in module arcolino at [0-9A-F]{16}\\.\n"
        u"Not enough timers available\\.$"_s);
    QVERIFY2(pattern.match(text).hasMatch(), qPrintable(text));
}

void tst_DialogTexts::applicationErrorKeepsAFinalFullStop()
{
    // A standard exception, outside the Platform types, has to come out under its qualified C++
    // name.
    const std::runtime_error error("out of memory.");
    const QString text = Platform::applicationErrorText(error, u"arcolino"_s);
    QVERIFY2(text.startsWith(u"Exception std::runtime_error in module arcolino at "_s),
        qPrintable(text));
    // A doubled full stop at the end would fail here, as would a first line that does not end in
    // one.
    QVERIFY2(text.endsWith(u".\nout of memory."_s), qPrintable(text));
}

QTEST_APPLESS_MAIN(tst_DialogTexts)
#include "tst_dialogtexts.moc"
