// SPDX-License-Identifier: GPL-2.0-or-later
#include "doneunit.h"
#include "platform/application.h"
#include "timerunit.h"

using namespace Qt::StringLiterals;

// When ClaimTitle returns true, only HandOver runs and the toolkit never starts; otherwise Form1,
// created first, becomes the main form, whose closing ends Run.
int main(int, char *argv[])
{
    return Platform::TApplication::execute(argv[0], [] {
        using Platform::Application;
        if (Application->ClaimTitle(u"Arcolino"_s)) {
            Application->HandOver();
            return;
        }
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->CreateForm(Finished);
        Application->Run();
    });
}
