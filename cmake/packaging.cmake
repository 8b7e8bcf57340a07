# SPDX-License-Identifier: GPL-2.0-or-later
# A Debian package of what `cmake --install` puts in place: `cpack -G DEB` in a build folder
# writes arcolino_<version>-1_<arch>.deb. debian-staging.cmake adds the copyright file and
# the changelog, strips and sets modes as debhelper does, and dates every file to the last
# commit (SOURCE_DATE_EPOCH), so that two builds of one commit give the same package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME arcolino)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Arcolino developers")
# Debian's synopsis is a noun phrase without an article.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "countdown timer for timed practice")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Pick a run time in minutes, press Start, and watch the minutes and seconds\n"
    "count down while a gauge shows the share of the run time left. The count can\n"
    "be paused and the time left edited by hand. When the time has run out, a\n"
    "chime plays and a window says that the time is up. Only one copy runs on a\n"
    "desktop.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(ARCOLINO_PACKAGE_MAINTAINER "The Arcolino developers <arcolino@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ARCOLINO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (run by debian-staging.cmake) adds the libraries the program and its
# modules link, and with libqt6gui6 Qt's xcb platform plugin. It cannot see the font faces
# the window layouts name, nor Qt's Wayland platform plugin (without it, a Wayland session
# runs the program through XWayland).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, pulseaudio | pipewire-pulse")

find_program(GZIP gzip REQUIRED)
set(CPACK_ARCOLINO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_ARCOLINO_DEBIAN "${CMAKE_CURRENT_LIST_DIR}/debian")
set(CPACK_ARCOLINO_STRIP "${CMAKE_STRIP}")
set(CPACK_ARCOLINO_GZIP "${GZIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian-staging.cmake")

# Sanitizer and fuzzing builds need their runtimes and a developer's environment: they are
# not for installing, so packaging them stops with a reason.
if(ARCOLINO_SANITIZE OR ARCOLINO_FUZZ)
    set(refusal ${PROJECT_BINARY_DIR}/cpack-refuse-instrumented.cmake)
    file(WRITE ${refusal} "message(FATAL_ERROR \"This build is instrumented \
(ARCOLINO_SANITIZE or ARCOLINO_FUZZ is on): package a build without them.\")\n")
    set(CPACK_PRE_BUILD_SCRIPTS ${refusal})
endif()

include(CPack)
