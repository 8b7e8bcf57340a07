# SPDX-License-Identifier: GPL-2.0-or-later
# Every executable and module of the project is built as Debian hardens its programs
# (dpkg-buildflags with hardening=+all): a canary on the stack of every function with an
# array or an address taken, libc's checked variants of the string and memory functions
# where the compiler knows a buffer's size, format strings that cannot come from outside,
# position-independent executables, and relocations made read-only once the loader is done.
# A distribution's build that passes its own flags for all this (the Debian package does)
# switches ARCOLINO_HARDENING off, so that the flags are its alone.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

option(ARCOLINO_HARDENING "Add the hardening flags that Debian's dpkg-buildflags would give" ON)
option(ARCOLINO_BIND_NOW
    "Resolve every symbol at start-up (-z now), so the whole relocation table is read-only"
    ON)

if(ARCOLINO_HARDENING)
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)

    # The checked calls need optimisation to know the sizes, and the sanitizers check the
    # same calls in their own way, so only optimised builds without them get
    # _FORTIFY_SOURCE. The -U replaces a level the caller's flags may already set, rather
    # than warning about it.
    if(NOT (ARCOLINO_SANITIZE OR ARCOLINO_FUZZ))
        add_compile_options(
            "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    endif()

    add_link_options(LINKER:-z,relro)
    if(ARCOLINO_BIND_NOW)
        add_link_options(LINKER:-z,now)
    endif()
endif()
