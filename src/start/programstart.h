// SPDX-License-Identifier: GPL-2.0-or-later
// What the front passes to the program module when it is the first copy: plain data only,
// laid out by the headers that both halves are built from (start/displaydecision.h,
// instance/instanceguard.h), which only the code that reads the decision or the claim
// includes. The front has opened the module only after finding it of its own build
// (start/modules.h); the module checks the size and the build identity again, against a
// front that did not. The module opens its own modules from the folder the front opened
// it from, and its desktop side (desktop/integration.h) takes over the claim (its
// descriptors and X connection) and gives the toolkit the display decided.
#pragma once

#include <cstdint>

namespace Instance {
struct Claim;
}

namespace Start {
struct DisplayDecision;
}

extern "C" {

struct ArcolinoProgramStart
{
    // sizeof(ArcolinoProgramStart) as the front saw it, checked by the module.
    uint32_t size;
    const char *executablePath;
    const Start::DisplayDecision *decision;
    Instance::Claim *claim;
    // The read end of the pipe the termination signals write to, non-blocking.
    int signalDescriptor;
    // The folder the front opened the module from, absolute.
    const char *moduleFolder;
    // The front's Start::buildIdentity().
    const char *buildIdentity;
};

// Runs the program until it ends; returns the exit code.
typedef int (*ArcolinoProgramEntry)(const ArcolinoProgramStart *start);
}

#define ARCOLINO_PROGRAM_ENTRY "arcolino_run_program"
#define ARCOLINO_PROGRAM_MODULE "arcolino-program.so"
