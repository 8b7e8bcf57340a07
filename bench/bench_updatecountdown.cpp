// SPDX-License-Identifier: GPL-2.0-or-later
// The per-step cost of the countdown, for the record: one tick of the main window's timer
// on the real window (offscreen), with and without the repaint it causes, and the two
// conversions every step leans on. The window counts down from 20:00 and is wound back
// before it could reach the end of a run, so no step plays the chime.
#include "doneunit.h"
#include "errors/handlers.h"
#include "platform/conversions.h"
#include "timerunit.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Steps taken from 20:00 before the window is wound back: well short of 1200.
constexpr int stepsPerRun = 1000;

void windBack()
{
    Form1->Minutes->setText(u"20"_s);
    Form1->Seconds->setText(u"0"_s);
    RunMinutes = 20;
}

void tick()
{
    Errors::runGuarded([] { Form1->Timer1Timer(Form1->Timer1); });
}

void countdownSteps(benchmark::State &state, bool painted)
{
    windBack();
    int steps = 0;
    for (auto _ : state) {
        if (++steps == stepsPerRun) {
            state.PauseTiming();
            windBack();
            steps = 0;
            state.ResumeTiming();
        }
        tick();
        if (painted)
            QApplication::processEvents();
    }
}

void BM_UpdateCountdown(benchmark::State &state)
{
    countdownSteps(state, false);
}

void BM_UpdateCountdownPainted(benchmark::State &state)
{
    countdownSteps(state, true);
}

void BM_PercentageText(benchmark::State &state)
{
    std::int32_t secondsLeft = 1200;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Platform::percentageText(Platform::divide(secondsLeft, 1200)));
        secondsLeft = secondsLeft > 0 ? secondsLeft - 1 : 1200;
    }
}

void BM_StrToInt(benchmark::State &state)
{
    const QString text = u"59"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(Platform::StrToInt(text));
}

} // namespace

BENCHMARK(BM_UpdateCountdown);
BENCHMARK(BM_UpdateCountdownPainted);
BENCHMARK(BM_PercentageText);
BENCHMARK(BM_StrToInt);

int main(int argc, char *argv[])
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    Form1 = new TForm1();
    Finished = new TFinished();
    QApplication::processEvents();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete Finished;
    delete Form1;
    return 0;
}
