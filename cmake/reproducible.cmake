# SPDX-License-Identifier: GPL-2.0-or-later
# Two builds of the same sources give the same files, wherever their trees lie and whenever
# they were checked out. The build and source folders are left out of what the compiler
# records (__FILE__ and debug information) in the builds that are installed. (The pictures
# are compiled in as C source, so no resource file carries a time either.)

# The compiler looks the mappings up from the last one given, so the build folder, often
# inside the source folder, is matched before the source folder around it.
add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.;-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>")
