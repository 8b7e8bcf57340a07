# SPDX-License-Identifier: GPL-2.0-or-later
# Run by CPack on the files it has installed for the Debian package, before it packs them:
# it does what debhelper would do for a Debian build of the program. It adds the copyright
# file, the Debian changelog and lintian's overrides, strips every ELF file as dh_strip
# does, adds the libraries they need to Depends as dh_shlibdeps does, sets the modes as
# dh_fixperms does, and dates the package to the last commit, so that two builds of one
# commit give the same package byte for byte.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(doc "${staging}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")

# SOURCE_DATE_EPOCH, where the caller sets none, is the time of the last commit; outside a
# git checkout, the time of the changelog's template, which an unpacked source archive keeps.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND git -C "${CPACK_ARCOLINO_SOURCE_DIR}" log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT epoch MATCHES "^[0-9]+$")
        file(TIMESTAMP "${CPACK_ARCOLINO_DEBIAN}/changelog.in" epoch "%s" UTC)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
message(STATUS "Package files dated SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}")

set(overrides "${staging}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${doc}" "${overrides}")
file(COPY_FILE "${CPACK_ARCOLINO_DEBIAN}/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_ARCOLINO_DEBIAN}/lintian-overrides" "${overrides}/${CPACK_PACKAGE_NAME}")
set(ARCOLINO_DEBIAN_VERSION "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(ARCOLINO_PACKAGE_MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
configure_file("${CPACK_ARCOLINO_DEBIAN}/changelog.in" "${doc}/changelog.Debian" @ONLY)
# -n: no file name and no time in the gzip header.
execute_process(COMMAND "${CPACK_ARCOLINO_GZIP}" -9nf "${doc}/changelog.Debian"
                COMMAND_ERROR_IS_FATAL ANY)

# dh_strip: no symbols beyond those the dynamic linker needs, and no compiler notes. Shared
# objects (the program's modules) lose every symbol not needed for relocation.
set(shared_object "\\.so(\\.[0-9]+)*$")
set(programs)
set(shared_objects)
file(GLOB_RECURSE files LIST_DIRECTORIES false "${staging}/*")
foreach(file ${files})
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()
    set(options --remove-section=.comment --remove-section=.note)
    if(file MATCHES "${shared_object}")
        list(APPEND options --strip-unneeded)
        list(APPEND shared_objects "${file}")
    else()
        list(APPEND programs "${file}")
    endif()
    execute_process(COMMAND "${CPACK_ARCOLINO_STRIP}" ${options} "${file}"
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# dh_shlibdeps: the packages of the libraries that the programs and modules load. (CPack's
# own run of dpkg-shlibdeps would also add ldconfig calls for any shared object under
# /usr/lib, which the program's private modules do not need and Debian no longer wants.)
set(elf_files ${programs} ${shared_objects})
if(elf_files)
    set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
    file(MAKE_DIRECTORY "${scratch}/debian")
    file(WRITE "${scratch}/debian/control" "")
    # Its warnings are about this tree not being laid out as debian/<package>.
    execute_process(COMMAND dpkg-shlibdeps -O ${elf_files}
                    WORKING_DIRECTORY "${scratch}" RESULT_VARIABLE failed
                    OUTPUT_VARIABLE substitution ERROR_VARIABLE complaints
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "dpkg-shlibdeps failed (${failed}):\n${complaints}")
    endif()
    string(REGEX REPLACE "^shlibs:Depends=" "" libraries "${substitution}")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${libraries}")
    file(REMOVE_RECURSE "${scratch}")
endif()

# dh_fixperms: folders 0755; files 0644, but programs (in bin, or ELF files that are not
# shared objects) 0755; shared objects are not executable.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${staging}/*")
foreach(path ${folders})
    if(IS_SYMLINK "${path}")
        continue()
    elseif(IS_DIRECTORY "${path}")
        file(CHMOD "${path}" DIRECTORY_PERMISSIONS
             OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    elseif(path MATCHES "/bin/[^/]+$" OR path IN_LIST programs)
        file(CHMOD "${path}" FILE_PERMISSIONS
             OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
        file(CHMOD "${path}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
cmake_policy(POP)
