// SPDX-License-Identifier: GPL-2.0-or-later
// Hostile text typed or pasted into every box the user can edit: each is refused with the
// conversion message for exactly what the box holds, shown literally in a real error box,
// and the window counts down normally once a number is entered again.
#include "windows.h"

#include "platform/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

enum class Box { Minutes, Seconds, RunTime };
enum class Entry { Typed, Pasted };

QLineEdit *lineEditOf(Box box)
{
    switch (box) {
    case Box::Minutes:
        return Form1->Minutes;
    case Box::Seconds:
        return Form1->Seconds;
    case Box::RunTime:
        break;
    }
    return Form1->TotalTime1->lineEdit();
}

QString boxName(Box box)
{
    switch (box) {
    case Box::Minutes:
        return u"Minutes"_s;
    case Box::Seconds:
        return u"Seconds"_s;
    case Box::RunTime:
        break;
    }
    return u"run time"_s;
}

// One key per character, carrying the character as its text as a keyboard layout or an
// input method would; QTest::keyClicks only knows Latin-1.
void typeText(QWidget *widget, const QString &text)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        const qsizetype length = text.at(index).isHighSurrogate() ? 2 : 1;
        QTest::sendKeyEvent(
            QTest::Click, widget, Qt::Key_unknown, text.mid(index, length), Qt::NoModifier);
        index += length - 1;
    }
}

void enter(QLineEdit *edit, const QString &text, Entry entry)
{
    edit->setFocus();
    edit->selectAll();
    if (entry == Entry::Typed) {
        typeText(edit, text);
        return;
    }
    QApplication::clipboard()->setText(text);
    edit->paste();
}

QString conversionMessage(const QString &text)
{
    return u"'%1' is not a valid integer value"_s.arg(text);
}

// Every error goes to the real error box; a zero-delay timer set before it opens reads
// what the box shows and presses OK.
class ShownErrorBoxes
{
public:
    ShownErrorBoxes()
        : m_previous(Errors::setErrorReporter([this](const std::exception &error) {
            QTimer::singleShot(0, qApp, [this] { readAndClose(); });
            Platform::showErrorBox(error);
        }))
    { }
    ~ShownErrorBoxes() { Errors::setErrorReporter(m_previous); }
    ShownErrorBoxes(const ShownErrorBoxes &) = delete;
    ShownErrorBoxes &operator=(const ShownErrorBoxes &) = delete;

    QStringList texts;
    bool allPlain = true;

private:
    void readAndClose()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            texts << u"<no error box>"_s;
            return;
        }
        texts << box->text();
        allPlain = allPlain && box->textFormat() == Qt::PlainText;
        box->button(QMessageBox::Ok)->click();
    }

    Errors::ErrorReporter m_previous;
};

const QString megabyteOfDigits = QString(1 << 20, u'7');

} // namespace

class tst_BadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileTextIsRefusedAndTheWindowGoesOn_data();
    void hostileTextIsRefusedAndTheWindowGoesOn();
};

void tst_BadInput::hostileTextIsRefusedAndTheWindowGoesOn_data()
{
    QTest::addColumn<Box>("box");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("text");
    // What the box holds afterwards, as a standard edit box keeps it.
    QTest::addColumn<QString>("kept");

    struct Sample
    {
        const char *rule;
        QString text;
        QString keptWhenTyped;
        bool canBeTyped;
    };
    const QString controls = u"1\u00012\u001b3\u007f"_s;
    const QString withNul = u"4"_s + QChar(0) + u"5"_s;
    const QList<Sample> samples = {
        {"a megabyte of digits is cut to the box's length", megabyteOfDigits, {}, false},
        {"control characters are not a number", controls, u"123"_s, false},
        {"an embedded NUL is not a number", withNul, u"45"_s, false},
        {"Arabic-Indic digits are not decimal digits", u"\u0661\u0662"_s, u"\u0661\u0662"_s, true},
        {"full-width digits are not decimal digits", u"\uff11\uff12"_s, u"\uff11\uff12"_s, true},
        {"right-to-left marks around digits", u"\u200f12\u200e"_s, u"\u200f12\u200e"_s, true},
        {"an emoji", u"5\U0001F600"_s, u"5\U0001F600"_s, true},
        {"bold markup stays text", u"<b>x</b>"_s, u"<b>x</b>"_s, true},
        {"image markup stays text", u"<img src=\"file:///etc/passwd\">"_s,
            u"<img src=\"file:///etc/passwd\">"_s, true},
    };
    for (Box box : {Box::Minutes, Box::Seconds, Box::RunTime}) {
        for (const Sample &sample : samples) {
            const QString pasted = sample.text.left(32767);
            QTest::addRow("%s, pasted into %s", sample.rule, qPrintable(boxName(box)))
                << box << Entry::Pasted << sample.text << pasted;
            if (sample.canBeTyped)
                QTest::addRow("%s, typed into %s", sample.rule, qPrintable(boxName(box)))
                    << box << Entry::Typed << sample.text << sample.keptWhenTyped;
        }
        QTest::addRow("control characters are dropped when typed into %s", qPrintable(boxName(box)))
            << box << Entry::Typed << u"1\u00012\u00043"_s << u"123"_s;
    }
}

void tst_BadInput::hostileTextIsRefusedAndTheWindowGoesOn()
{
    QFETCH(Box, box);
    QFETCH(Entry, entry);
    QFETCH(QString, text);
    QFETCH(QString, kept);
    const bool keptIsANumber = kept == u"123"_s;

    Windows windows;
    QLineEdit *edit = lineEditOf(box);
    if (box != Box::RunTime) {
        // As a double click on "Paused" leaves them.
        QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
        QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
        Form1->Minutes->setReadOnlyState(false);
        Form1->Seconds->setReadOnlyState(false);
    }
    {
        ShownErrorBoxes boxes;
        enter(edit, text, entry);
        QCOMPARE(edit->text(), kept);
        if (box != Box::RunTime)
            QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
        if (keptIsANumber) {
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        } else {
            // The run-time box converts at every change, so typing shows a box per key.
            QVERIFY(!boxes.texts.isEmpty());
            QCOMPARE(boxes.texts.last(), Platform::errorBoxText(conversionMessage(kept)));
            QVERIFY(boxes.allPlain);
            if (box != Box::RunTime) {
                QCOMPARE(boxes.texts.size(), 1);
                QVERIFY(!Form1->Timer1->Enabled());
            }
        }
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A number again, and the run goes on: 1:00 or 20:01 count down by a second.
    if (Form1->Button_Pause->isVisible()) {
        QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
        Form1->Minutes->setReadOnlyState(false);
        Form1->Seconds->setReadOnlyState(false);
    }
    enter(edit, u"1"_s, Entry::Typed);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QVERIFY(Form1->Timer1->Enabled());
    windows.tick();
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    const bool secondsEdited = box == Box::Seconds;
    QCOMPARE(Form1->Minutes->text(), secondsEdited ? u"20"_s : u"0"_s);
    QCOMPARE(Form1->Seconds->text(), secondsEdited ? u"0"_s : u"59"_s);
}

QTEST_MAIN(tst_BadInput)
#include "tst_badinput.moc"
