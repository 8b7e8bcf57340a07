// SPDX-License-Identifier: GPL-2.0-or-later
// The completion window: "Time's up!", the program icon and an OK button under the title
// "All Done!". It has no logic of its own; the end of a run shows it modally.
#pragma once

#include "platform/controls.h"
#include "platform/forms.h"

class TFinished : public Platform::TForm
{
    Q_OBJECT

public:
    TFinished();

    Platform::TLabel *Label1;
    QLabel *Image1;
    Platform::TButton *BitBtn1;
};

extern TFinished *Finished;
