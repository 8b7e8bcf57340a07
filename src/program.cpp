// SPDX-License-Identifier: GPL-2.0-or-later
// The program module: what runs when the front (front/main.cpp) has found no other copy
// and set the title. It builds the windows and runs the event loop.
#include "doneunit.h"
#include "platform/application.h"
#include "start/applicationerror.h"
#include "start/modules.h"
#include "start/programstart.h"
#include "timerunit.h"

#include <cstring>

namespace {

// The front checks the module's build before it opens it; a front that does not (one built
// before it did) lays the start out differently, so not even its claim can be released.
bool fromThisBuild(const ArcolinoProgramStart *start)
{
    return start && start->size == sizeof(ArcolinoProgramStart) && start->buildIdentity
        && std::strcmp(start->buildIdentity, Start::buildIdentity()) == 0;
}

} // namespace

extern "C" [[gnu::visibility("default")]] int arcolino_run_program(
    const ArcolinoProgramStart *start)
{
    if (!fromThisBuild(start)) {
        Start::FixedText<256> message(
            "The program module is of another build than the program (this one is ");
        message.append(Start::buildIdentity()).append(')');
        Start::reportApplicationError(
            {"ModuleError", "arcolino", reinterpret_cast<const void *>(&arcolino_run_program),
                message.c_str(), message.size()});
        return 1;
    }
    Start::setModuleFolder(start->moduleFolder);
    return Platform::TApplication::execute(*start, [] {
        using Platform::Application;
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->CreateForm(Finished);
        Application->Run();
    });
}
