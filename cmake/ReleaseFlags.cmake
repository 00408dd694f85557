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
add_compile_options(-ffunction-sections -fdata-sections)

# Code that runs once or at the pace of a user (the window, its texts and pages, the toolkit,
# start-up, the analytics client, the file layer, the configuration's parsing) is compiled for
# size; the download engine and the workflow (the package's digests) keep the build's speed
# optimisation. The program must stay small enough to be fetched at once by a user who clicks it.
function(_au_optimise_for_size)
    foreach(t eui analytics config base autoupdate_startup autoupdate_app autoupdate_pages autoupdate_ui
              autoupdate_text autoupdate_page_rules autoupdate_system AutoUpdate)
        if(TARGET ${t})
            target_compile_options(${t} PRIVATE -Os)
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _au_optimise_for_size)
# GCC checks the last -ffile-prefix-map first: the build folder may lie inside the sources.
get_filename_component(au_deps_real "${AU_WIN32_DEPS}" REALPATH)
add_compile_options("-ffile-prefix-map=${au_deps_real}=/deps" "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/src"
                    "-ffile-prefix-map=${CMAKE_BINARY_DIR}=/build")
unset(au_deps_real)

# Link options of the shipped program (AutoUpdate/app/CMakeLists.txt applies them): unused
# sections dropped, under ld's own script with one addition. The delay-load tables
# (AutoUpdate/app/make_delay_import.sh) live in .didat$N sections, of which only the address
# slots are referenced; the name table beside them is read by position, so the collector must
# keep all of it or the first call finds the wrong name (exception 0xC06D007F).
execute_process(COMMAND "${CMAKE_LINKER}" --verbose OUTPUT_VARIABLE ld_verbose RESULT_VARIABLE ld_result)
string(REGEX MATCH "\n=+\n(.*)\n=+\n" ld_script "${ld_verbose}")
set(ld_script "${CMAKE_MATCH_1}")
string(FIND "${ld_script}" "  .rdata BLOCK(__section_alignment__) :" rdata_at)
if(NOT ld_result EQUAL 0 OR rdata_at LESS 0 OR ld_script MATCHES "didat")
    message(FATAL_ERROR "${CMAKE_LINKER} --verbose gave no default script with an .rdata section and no .didat")
endif()
string(SUBSTRING "${ld_script}" 0 ${rdata_at} head)
string(SUBSTRING "${ld_script}" ${rdata_at} -1 tail)
set(AU_PROGRAM_LINKER_SCRIPT "${CMAKE_BINARY_DIR}/autoupdate.ld")
file(WRITE "${AU_PROGRAM_LINKER_SCRIPT}"
     "${head}  .didat BLOCK(__section_alignment__) :\n  {\n    KEEP (*(SORT_BY_NAME(.didat$*)))\n  }\n${tail}\n")
unset(ld_verbose)
unset(ld_script)
unset(head)
unset(tail)
set(AU_PROGRAM_LINK_OPTIONS -Wl,--gc-sections "-Wl,-T,${AU_PROGRAM_LINKER_SCRIPT}")
