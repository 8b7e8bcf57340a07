# SPDX-License-Identifier: GPL-2.0-or-later
# Run by the dist target: writes ARCHIVE, the files that git tracks in SOURCE as they are in
# its work tree, under the folder PREFIX. Files git does not track (build folders among
# them) are never packed.
cmake_policy(VERSION 3.25)
if(NOT GIT)
    message(FATAL_ERROR "The source archive is made by git, which is not installed.")
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE}" rev-parse --show-toplevel
                OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE failed)
file(REAL_PATH "${SOURCE}" source)
if(NOT failed)
    file(REAL_PATH "${top}" top)
endif()
if(failed OR NOT top STREQUAL source)
    message(FATAL_ERROR "${SOURCE} is not the top of a git checkout: the source archive is "
                        "made from one.")
endif()

# A commit of the work tree's changes to tracked files, which no branch or stash refers to;
# nothing when there are none, and then the last commit is the work tree.
execute_process(COMMAND "${GIT}" -C "${SOURCE}" stash create
                OUTPUT_VARIABLE tree OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(tree STREQUAL "")
    set(tree HEAD)
else()
    message(STATUS "The archive holds the changes not yet committed.")
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE}" archive --format=tar.gz "--prefix=${PREFIX}/"
                        -o "${ARCHIVE}" "${tree}"
                COMMAND_ERROR_IS_FATAL ANY)
