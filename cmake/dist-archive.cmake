# SPDX-License-Identifier: GPL-2.0-or-later
# Run by the dist target: writes ARCHIVE, the files that git tracks in SOURCE as they are in
# its work tree, under the folder PREFIX. Files git does not track (build folders among
# them) are never packed, nor what .gitattributes marks export-ignore.
cmake_policy(VERSION 3.25)
if(NOT GIT)
    message(FATAL_ERROR "The source archive is made by git, which is not installed.")
endif()
# Run as root in another user's checkout (the suite run with sudo), git would refuse the
# repository as not its own; the checkout that is being built is trusted already.
file(REAL_PATH "${SOURCE}" source)
set(git "${GIT}" -c "safe.directory=${source}" -C "${source}")

function(git_output variable)
    execute_process(COMMAND ${git} ${ARGN} OUTPUT_VARIABLE output
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(${variable} "${output}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${git} rev-parse --show-toplevel OUTPUT_VARIABLE top
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(NOT failed)
    file(REAL_PATH "${top}" top)
endif()
if(failed OR NOT top STREQUAL source)
    message(FATAL_ERROR "${SOURCE} is not the top of a git checkout: the source archive is "
                        "made from one.")
endif()

# The work tree is staged into a copy of the index, its new contents into objects of this
# script's own beside the repository's: nothing is written into the repository, where
# anything that a run as root wrote would then be root's.
git_output(paths rev-parse --path-format=absolute --git-path index --git-path objects)
string(REPLACE "\n" ";" paths "${paths}")
list(GET paths 0 index)
list(GET paths 1 objects)
set(scratch "${ARCHIVE}.staging")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}/objects")
file(COPY_FILE "${index}" "${scratch}/index")
set(ENV{GIT_INDEX_FILE} "${scratch}/index")
set(ENV{GIT_OBJECT_DIRECTORY} "${scratch}/objects")
set(ENV{GIT_ALTERNATE_OBJECT_DIRECTORIES} "${objects}")
git_output(ignored add --update)
git_output(tree write-tree)

# A tree archived is dated now, a commit at its time: the last commit's tree is archived as
# that commit, so that its archive comes out the same each time.
git_output(committed rev-parse "HEAD^{tree}")
if(tree STREQUAL committed)
    set(tree HEAD)
else()
    message(STATUS "The archive holds changes not yet committed.")
endif()
git_output(ignored archive --format=tar.gz "--prefix=${PREFIX}/" -o "${ARCHIVE}" "${tree}")
file(REMOVE_RECURSE "${scratch}")
