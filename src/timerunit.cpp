// SPDX-License-Identifier: GPL-2.0-or-later
#include "timerunit.h"

#include "doneunit.h"
#include "platform/application.h"
#include "platform/conversions.h"
#include "platform/dialogs.h"

using namespace Qt::StringLiterals;
using namespace Platform;

// Runs a countdown timer window. The constructor builds the controls, binds their events and shows
// the window, and showing it reads the chosen run time into RunMinutes. Start and Pause only
// switch Timer1 on and off; the time left stays in the texts of the two boxes, which each tick
// reads, turns into a percentage of RunMinutes for the gauge and writes back one second lower. A
// tick that finds both boxes at zero stops the timer, refills the boxes, plays a sound and shows
// the closing window.
TForm1 *Form1 = nullptr;
QString PercentLeft;
std::int32_t RunMinutes = 0;

namespace {

const QString windowFace = u"MS Sans Serif"_s;

void place(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
}

// Changes a copy of the palette and sets it back, so the control keeps its colours for the other
// roles.
void setTextColour(QWidget *control, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = control->palette();
    palette.setColor(role, colour);
    control->setPalette(palette);
}

TEdit *createTimeBox(const QString &text, const QString &name, QWidget *parent)
{
    auto *box = new TEdit(text, parent);
    box->setFont(layoutFont(windowFace, 19, FontStyle::Bold));
    box->setReadOnly(true);
    box->setAccessibleName(name);
    return box;
}

// The height is that of the font; the label is moved but given no size here.
TLabel *createCaption(const QString &caption, int left, int top, int height, QWidget *parent)
{
    auto *label = new TLabel(caption, parent);
    label->setFont(layoutFont(windowFace, height));
    label->move(left, top);
    return label;
}

} // namespace

TForm1::TForm1() : TForm(u"Arcolino"_s, QSize(416, 244))
{
    setFont(layoutFont(windowFace, 11));
    createCountdownColumn();
    createCommands();
    Timer1 = new TTimer(this);
    // In milliseconds: UpdateCountdown() takes one second off per tick, so the two must change
    // together.
    Timer1->setInterval(1000);
    createGauge();
    createRunTimeColumn();
    MediaPlayer1 = new TMediaPlayer(this);
    setTabOrderList({Button_Start, Minutes, Button_Pause, Button_Exit, TotalTime1, Seconds});
    // Comes after every control is created, since binding uses their pointers, and before show(),
    // whose handler sets RunMinutes.
    bindEvents();
    Button_Start->setFocus();
    show();
}

void TForm1::createCountdownColumn()
{
    // Matches the starting text of TotalTime1: 20 minutes left of a 20-minute run is the 100 the
    // gauge starts with.
    Minutes = createTimeBox(u"20"_s, u"Minutes"_s, this);
    place(Minutes, 256, 59, 80, 32);
    Seconds = createTimeBox(u"0"_s, u"Seconds"_s, this);
    place(Seconds, 335, 59, 41, 32);
    Label1 = createCaption(u"Minutes"_s, 256, 43, 11, this);
    Label2 = createCaption(u"Seconds"_s, 336, 43, 11, this);
    Label4 = createCaption(u"Countdown"_s, 256, 16, 24, this);
}

void TForm1::createCommands()
{
    Button_Start = new TButton(u"Start"_s, this);
    place(Button_Start, 32, 184, 90, 40);
    Button_Pause = new TButton(u"Pause"_s, this);
    // Exactly on top of Start, so the handlers show one of the two and hide the other.
    place(Button_Pause, 32, 184, 90, 40);
    Button_Pause->hide();
    Button_Exit = new TButton(u"E&xit"_s, this);
    place(Button_Exit, 296, 184, 90, 40);
    // Exit is reached by its access key or the mouse, never by Tab.
    Button_Exit->setFocusPolicy(Qt::ClickFocus);
    LabelPaused = new TLabel(u"Paused"_s, this);
    LabelPaused->setFont(layoutFont(windowFace, 24, FontStyle::Bold));
    setTextColour(LabelPaused, QPalette::WindowText, QColor(128, 0, 128));
    LabelPaused->move(162, 192);
    LabelPaused->hide();
}

void TForm1::createGauge()
{
    Gauge1 = new TGauge(this);
    Gauge1->setFont(layoutFont(windowFace, 20));
    Gauge1->setAccessibleName(u"Time left"_s);
    place(Gauge1, 8, 128, 401, 36);
    Gauge1->setProgress(100);
}

void TForm1::createRunTimeColumn()
{
    Label3 = createCaption(u"Run Time"_s, 24, 16, 24, this);
    Label5 = createCaption(u"In Minutes"_s, 24, 88, 24, this);
    const QStringList runTimes = {u"1"_s, u"2"_s, u"5"_s, u"10"_s, u"15"_s, u"20"_s, u"30"_s,
        u"45"_s, u"60"_s, u"90"_s, u"120"_s, u"180"_s};
    TotalTime1 = new TComboBox(runTimes, u"20"_s, this);
    TotalTime1->setFont(layoutFont(windowFace, 24));
    // Set on the box rather than its edit field, so that the dropped-down list shows its
    // items in red too.
    setTextColour(TotalTime1, QPalette::Text, QColor(255, 0, 0));
    TotalTime1->setMaxVisibleItems(20);
    // On Linux the toolkit names a combo box by its current text, for a screen reader to
    // hear as the value, and takes what the box is for from the label that names it as
    // its buddy. The edit field inside carries the name itself.
    Label3->setBuddy(TotalTime1);
    TotalTime1->setAccessibleName(u"Run Time"_s);
    TotalTime1->lineEdit()->setAccessibleName(u"Run Time"_s);
    place(TotalTime1, 24, 50, 105, 37);
}

void TForm1::bindEvents()
{
    Errors::bindEvent(Button_Start, &QAbstractButton::clicked, this, &TForm1::Button_StartClick);
    Errors::bindEvent(Button_Pause, &QAbstractButton::clicked, this, &TForm1::Button_PauseClick);
    Errors::bindEvent(Button_Exit, &QAbstractButton::clicked, this, &TForm1::Button_ExitClick);
    Errors::bindEvent(Timer1, &TTimer::timeout, this, &TForm1::Timer1Timer);
    Errors::bindEvent(TotalTime1, &TComboBox::changed, this, &TForm1::TotalTime1Change);
    Errors::bindEvent(LabelPaused, &TLabel::doubleClicked, this, &TForm1::LabelPausedDblClick);
    setShowHandler([this] { FormShow(this); });
    // What a completion needs is made ready once a run is first started, well before the
    // completion, and not at start-up, which does not need it: the sound stack is loaded
    // and connected, and the "All Done!" window built.
    connect(Timer1, &TTimer::started, this,
        [this] { Errors::runGuarded([this] { prepareCompletion(); }); });
}

void TForm1::prepareCompletion()
{
    MediaPlayer1->prepare();
    if (Finished)
        Finished->prepareToShow();
}

// RunMinutes starts at 0 and UpdateCountdown() divides by it, so this has to run before the first
// tick.
void TForm1::FormShow(TObject *)
{
    RunMinutes = StrToInt(TotalTime1->text());
}

void TForm1::Timer1Timer(TObject *)
{
    UpdateCountdown();
}

// The percentage comes from the time before this step's second is taken off. From 20 and 0 the
// first tick works out 1200 / 1200, then writes 19 and 59.
void TForm1::UpdateCountdown()
{
    const std::int32_t m = StrToInt(Minutes->text());
    const std::int32_t s = StrToInt(Seconds->text());
    const std::int32_t secondsLeft = wrappingAdd(wrappingMultiply(m, 60), s);
    const std::int32_t runSeconds = wrappingMultiply(RunMinutes, 60);
    // A zero run time raises an error here, before either box has changed.
    PercentLeft = percentageText(divide(secondsLeft, runSeconds));

    // The count-down works from the values read, the texts are converted afresh.
    if (s == 0 && m > 0) {
        Seconds->setText(u"59"_s);
        Minutes->setText(IntToStr(wrappingAdd(StrToInt(Minutes->text()), -1)));
    } else if (s > 0) {
        Seconds->setText(IntToStr(wrappingAdd(StrToInt(Seconds->text()), -1)));
    }

    // A percentage rounded to 0 leaves the gauge alone until the seconds reach 0. In a 20-minute
    // run 6 seconds are 0.5%, shown as 1, and 5 seconds round to 0, so the gauge stays at 1 for
    // the last few ticks.
    if (StrToInt(PercentLeft) > 0)
        Gauge1->setProgress(StrToInt(PercentLeft));
    if (StrToInt(PercentLeft) == 0 && StrToInt(Seconds->text()) == 0)
        Gauge1->setProgress(0);
    // Compared as texts: "00" does not count as no time left here.
    if (Seconds->text() == u"0"_s && Minutes->text() == u"0"_s)
        Gauge1->setProgress(0);

    // Tests the values read at the start, so the boxes show 0 and 0 for one full tick before the
    // completion runs.
    if (wrappingAdd(m, s) == 0)
        RunCompletionSequence();
}

void TForm1::RunCompletionSequence()
{
    Gauge1->setProgress(0);
    // Stopped before the modal window opens; further ticks would count down the refilled boxes
    // behind it.
    Timer1->setEnabled(false);
    Minutes->setText(TotalTime1->text());
    RunMinutes = StrToInt(TotalTime1->text());
    MediaPlayer1->Close();
    // Looked up in the current folder at every completion, not beside the program.
    MediaPlayer1->setFileName(u"./tada.wav"_s);
    MediaPlayer1->Open();
    MediaPlayer1->Play();
    // The lines below wait until this window is closed, so the sound is started before it.
    Finished->ShowModal();
    Seconds->setText(u"0"_s);
    Button_Start->show();
    Button_Pause->hide();
    Button_Start->setFocus();
    LabelPaused->hide();
}

void TForm1::Button_StartClick(TObject *)
{
    // Both texts are converted first: one that is not a number raises an error before the timer or
    // a button changes.
    const std::int32_t minutes = StrToInt(Minutes->text());
    const std::int32_t seconds = StrToInt(Seconds->text());
    if (wrappingAdd(minutes, seconds) > 0)
        Timer1->setEnabled(true);
    Button_Pause->show();
    Button_Start->hide();
    Button_Pause->setFocus();
    LabelPaused->hide();
    Minutes->setReadOnlyState(true);
    Seconds->setReadOnlyState(true);
}

// Leaves both boxes as they are, which is all Start needs to go on from the same time.
void TForm1::Button_PauseClick(TObject *)
{
    Timer1->setEnabled(false);
    Button_Start->show();
    Button_Pause->hide();
    Button_Start->setFocus();
    LabelPaused->show();
}

void TForm1::Button_ExitClick(TObject *)
{
    Application->Terminate();
}

// Timer1 is not touched, so a run under way carries on from the new time.
void TForm1::TotalTime1Change(TObject *)
{
    Minutes->setText(TotalTime1->text());
    Seconds->setText(u"0"_s);
    RunMinutes = StrToInt(TotalTime1->text());
}

// The label shows only while paused, so the boxes are unlocked with the timer stopped. RunMinutes
// keeps the chosen run time: 10 typed into a 20-minute run gives 50 percent at the next tick.
void TForm1::LabelPausedDblClick(TObject *)
{
    if (Seconds->isReadOnly())
        Seconds->setReadOnlyState(false);
    if (Minutes->isReadOnly())
        Minutes->setReadOnlyState(false);
    ShowMessage(u"Minutes and Seconds are temporarily editable.  (Until you press [Start])\r\n"
                u"Make sure to only use numbers 0...9 when making changes"_s);
}
