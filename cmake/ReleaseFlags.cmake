# How the Windows program is compiled and linked for size and for reproducible builds; applied
# to every win32 build, so that the tests run the code as it ships.
#   - each function and datum in a section of its own, so that the program's link can drop what
#     nothing calls (the dependencies are built the same way by scripts/deps-win32.sh);
#   - no build folder in the output: source, build and dependency paths are mapped to fixed
#     names (__FILE__, debug information), so two checkouts in different folders build the
#     same bytes;
#   - the PE time stamp is SOURCE_DATE_EPOCH when it is set (scripts/release.sh sets it to the
#     commit's time), otherwise the link's time.
if(NOT WIN32)
    return()
endif()
add_compile_options(-ffunction-sections)
# GCC checks the last -ffile-prefix-map first: the build folder may lie inside the sources.
get_filename_component(au_deps_real "${AU_WIN32_DEPS}" REALPATH)
add_compile_options("-ffile-prefix-map=${au_deps_real}=/deps" "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/src"
                    "-ffile-prefix-map=${CMAKE_BINARY_DIR}=/build")
unset(au_deps_real)

# Link options of the shipped program (AutoUpdate/app/CMakeLists.txt applies them).
set(AU_PROGRAM_LINK_OPTIONS -Wl,--gc-sections)
