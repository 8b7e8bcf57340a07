# SPDX-License-Identifier: GPL-2.0-or-later
# Run by the build (cmake -P): writes OUTPUT, a header that defines ARCOLINO_BUILD_IDENTITY,
# the text by which the front and the modules tell that they come from one build: the
# version, the flavour (build type, instrumentation) and a hash of every source file of the
# program, by its path below SOURCE_DIR and its contents. Paths of the trees are left out,
# so that two builds of the same sources, wherever they lie, get the same identity.
#   SOURCE_DIR  the folder the paths in SOURCES are relative to
#   SOURCES     a file listing those paths, one a line
#   VERSION, FLAVOUR, OUTPUT
cmake_policy(VERSION 3.25)
file(STRINGS "${SOURCES}" paths)
list(SORT paths)
set(digests "")
foreach(path IN LISTS paths)
    file(SHA256 "${SOURCE_DIR}/${path}" digest)
    string(APPEND digests "${path} ${digest}\n")
endforeach()
string(SHA256 hash "${digests}")
string(SUBSTRING "${hash}" 0 16 hash)
# Rewritten only when the identity changes, so that what includes it is rebuilt only then.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT
    "// Written by the build from src/start/buildidentity.cmake.\n\
#define ARCOLINO_BUILD_IDENTITY \"${VERSION} ${FLAVOUR} ${hash}\"\n")
