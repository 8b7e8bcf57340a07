// SPDX-License-Identifier: GPL-2.0-or-later
// The check of a module's file before the dynamic loader maps it. The loader trusts the
// file's headers: it maps a segment that a file cut short no longer holds, and touching
// it ends the process with SIGBUS. So the file must be a shared object for this machine
// whose header, tables, segments and sections all lie inside it, and it must carry this
// build's identity (its section ARCOLINO_BUILD_SECTION): a front and a module of
// different builds lay out what they pass each other differently.
// The file is read in pieces with pread(), its offset untouched; nothing of it runs.
#pragma once

#include "start/fixedtext.h"

// The allocated section that holds a module's build identity, a NUL-terminated text;
// read-only data, so that stripping keeps it.
#define ARCOLINO_BUILD_SECTION ".arcolino.build"

namespace Start {

enum class ModuleDefect {
    None,
    // A folder, a device or a pipe.
    NotAFile,
    // No ELF header at its start.
    NotElf,
    // Another class, byte order or machine than this program's.
    OtherMachine,
    NotSharedObject,
    // Entry sizes or counts that no well-formed ELF file has.
    BadHeader,
    // A table, segment or section lies beyond the end of the file.
    CutShort,
    NoIdentity,
    OtherBuild,
    // The file cannot be read; errno says why.
    Unreadable,
};

struct ModuleCheck
{
    ModuleDefect defect = ModuleDefect::None;
    // The size of the file, and for OtherBuild the identity the module carries, printable.
    unsigned long long size = 0;
    FixedText<128> identity;
};

// Checks the file open at descriptor against the build identity expected.
ModuleCheck checkModuleFile(int descriptor, const char *identity);

} // namespace Start
