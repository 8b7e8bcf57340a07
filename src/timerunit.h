// SPDX-License-Identifier: GPL-2.0-or-later
// The main window: the run-time box, the minutes and seconds left, the gauge and the
// Start, Pause and Exit commands. The countdown's state lives in its controls and in the
// unit variables RunMinutes and PercentLeft; every tick of Timer1 runs one countdown step
// and, when no time is left, the completion sequence.
#pragma once

#include "errors/handlers.h"
#include "platform/controls.h"
#include "platform/forms.h"
#include "platform/gauge.h"
#include "platform/mediaplayer.h"

#include <cstdint>

using Platform::TObject;

class TForm1 : public Platform::TForm
{
    Q_OBJECT

public:
    TForm1();

    Platform::TEdit *Minutes;
    Platform::TButton *Button_Start;
    Platform::TButton *Button_Pause;
    Platform::TButton *Button_Exit;
    Platform::TTimer *Timer1;
    Platform::TGauge *Gauge1;
    Platform::TEdit *Seconds;
    Platform::TLabel *Label1;
    Platform::TLabel *Label2;
    Platform::TLabel *Label3;
    Platform::TLabel *Label4;
    Platform::TLabel *Label5;
    Platform::TMediaPlayer *MediaPlayer1;
    Platform::TComboBox *TotalTime1;
    Platform::TLabel *LabelPaused;

    void Button_PauseClick(TObject *Sender);
    void Timer1Timer(TObject *Sender);
    void Button_StartClick(TObject *Sender);
    void Button_ExitClick(TObject *Sender);
    void FormShow(TObject *Sender);
    void TotalTime1Change(TObject *Sender);
    void LabelPausedDblClick(TObject *Sender);

private:
    void UpdateCountdown();
    void RunCompletionSequence();

    void createRunTimeColumn();
    void createCountdownColumn();
    void createGauge();
    void createCommands();
    void bindEvents();
    void prepareCompletion();
};

extern TForm1 *Form1;

// The percentage of the run time left, as the last countdown step wrote it.
extern QString PercentLeft;
// The chosen run time in minutes.
extern std::int32_t RunMinutes;
