# The installer's window under Wine in Xvfb: the real program's pages and boxes, driven with
# xdotool and a test-only workflow, checked by screenshots and pixel probes, and the
# DLL-planting check of the shipped program. Each case is one file of window_cases/ (the test
# gui_window_<file>), run by window_program_test.sh after window_lib.sh.
if(NOT TARGET autoupdate_app)
    return()
endif()
add_executable(window_autoupdate WIN32 window_scripted_workflow.cpp "${AU_PAGES_RC}")
target_link_libraries(window_autoupdate PRIVATE autoupdate_app)
target_link_options(window_autoupdate PRIVATE -municode)
au_warnings(window_autoupdate)
au_delay_load(window_autoupdate)
target_include_directories(window_autoupdate PRIVATE "${PROJECT_SOURCE_DIR}/resources" "${PROJECT_SOURCE_DIR}/AutoUpdate/pages")
if(EXISTS "${AU_GENERATED_DIR}/signer_key.rc")
    target_include_directories(window_autoupdate PRIVATE "${AU_GENERATED_DIR}")
    target_compile_definitions(window_autoupdate PRIVATE AU_HAVE_SIGNER_KEY_RC)
endif()
add_library(window_marker_dll SHARED window_marker_dll.c)
set_target_properties(window_marker_dll PROPERTIES PREFIX "")
# A program that imports version.dll the ordinary way: shows that the planted copies are found.
add_executable(window_planting_control WIN32 window_planting_control.c)
target_link_libraries(window_planting_control PRIVATE version)
# Reads a control's place and text from outside the program (a console program, for its output).
add_executable(window_control_probe window_control_probe.c)
target_link_options(window_control_probe PRIVATE -municode)
# Puts a text on the clipboard (the demo pastes a folder of another drive into the folder field).
add_executable(window_clipboard window_clipboard.c)
target_link_options(window_clipboard PRIVATE -municode)
set(window_script "${CMAKE_CURRENT_SOURCE_DIR}/window_program_test.sh")
file(GLOB window_cases CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/window_cases/*.sh")
foreach(case_file ${window_cases})
    get_filename_component(case "${case_file}" NAME_WE)
    add_test(NAME gui_window_${case}
             COMMAND bash "${window_script}" "${case_file}" $<TARGET_FILE:window_autoupdate> $<TARGET_FILE:AutoUpdate>
                     $<TARGET_FILE:window_marker_dll> $<TARGET_FILE:window_planting_control>
                     $<TARGET_FILE:window_control_probe>
             WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    # Each case has a prefix copy, a display and a wineserver of its own, so the cases run side
    # by side; one counts as two jobs (the program, its server and the display).
    set_tests_properties(gui_window_${case} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 PROCESSORS 2
                         ENVIRONMENT "AU_ARTEFACTS=${CMAKE_BINARY_DIR}/artefacts/window")
endforeach()
# Twenty rounds of two starts each take their time on a loaded machine.
if(TEST gui_window_gates_race)
    set_tests_properties(gui_window_gates_race PROPERTIES TIMEOUT 900)
endif()
