# SPDX-License-Identifier: GPL-2.0-or-later
# `cmake --build <build folder> --target dist` writes the source archive
# arcolino-<version>.tar.gz into the build folder: every file git tracks, as it is in the
# work tree (changes not yet committed included, as `make dist` packs the tree it runs in),
# under the folder arcolino-<version>/. Debian's build takes it as the upstream archive,
# arcolino_<version>.orig.tar.gz.
find_package(Git QUIET)
set(ARCOLINO_DIST_ARCHIVE ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz)
add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -DGIT=${GIT_EXECUTABLE} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DPREFIX=${PROJECT_NAME}-${PROJECT_VERSION} -DARCHIVE=${ARCOLINO_DIST_ARCHIVE}
            -P ${CMAKE_CURRENT_LIST_DIR}/dist-archive.cmake
    COMMENT "Writing the source archive ${ARCOLINO_DIST_ARCHIVE}"
    VERBATIM)
