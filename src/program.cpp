// SPDX-License-Identifier: GPL-2.0-or-later
// The program module: what runs when the front (front/main.cpp) has found no other copy
// and set the title. It builds the windows and runs the event loop.
#include "doneunit.h"
#include "front/programstart.h"
#include "platform/application.h"
#include "timerunit.h"

extern "C" [[gnu::visibility("default")]] int arcolino_run_program(
    const ArcolinoProgramStart *start)
{
    // A front and a module from different builds would read the claim differently.
    if (!start || start->size != sizeof(ArcolinoProgramStart))
        return 1;
    return Platform::TApplication::execute(*start, [] {
        using Platform::Application;
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->CreateForm(Finished);
        Application->Run();
    });
}
