# Warnings for our own targets; third-party code is built without them.
option(AU_WERROR "Treat warnings in our own code as errors" ON)

function(au_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Wcast-align -Wformat=2 -Wimplicit-fallthrough)
    if(AU_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A test program: GoogleTest main, our warnings, tests discovered by ctest.
# Under the win32 build discovery runs at test time through the Wine emulator.
function(au_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    # The shared helpers of tests/support, found by name from every folder.
    target_include_directories(${name} PRIVATE "${AU_TEST_SUPPORT_DIR}")
    au_warnings(${name})
    set(wine_fixture)
    if(WIN32)
        # Under Wine every case waits for the suite's prefixes (tests/CMakeLists.txt) outside its
        # own time limit.
        set(wine_fixture FIXTURES_REQUIRED wine_prefixes)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        PROPERTIES ENVIRONMENT "AU_TEST_SERVERS=${PROJECT_SOURCE_DIR}/tests/servers" ${wine_fixture})
endfunction()

# The sources of a library folder: every .cpp there, with *_win32.cpp only in the Windows
# build and *_posix.cpp only in the native one. Adding a piece means adding its file.
function(au_platform_sources out dir)
    file(GLOB all CONFIGURE_DEPENDS "${dir}/*.cpp")
    set(kept)
    foreach(f ${all})
        get_filename_component(stem "${f}" NAME_WE)
        if(stem MATCHES "_win32$" AND NOT WIN32)
            continue()
        endif()
        if(stem MATCHES "_posix$" AND WIN32)
            continue()
        endif()
        list(APPEND kept "${f}")
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Every *_test.cpp of a folder becomes its own test program, linked with the given libraries.
# Windows-only tests are named *_win32_test.cpp, native-only ones *_posix_test.cpp. The folder
# mirrors a source folder and a test file is named for the source file it tests
# (<source>_test.cpp, or <source>_<aspect>_test.cpp); the program is <prefix>_<stem>, with the
# prefix said once when the stem already starts with it.
# WINDOWS_ON_SCREEN: the folder's *_win32_test.cpp draw real windows and run on a display of
# their own (au_gui_tests in tests/CMakeLists.txt), not here.
function(au_folder_tests prefix)
    cmake_parse_arguments(ARG "WINDOWS_ON_SCREEN" "" "LIBS;EXTRA_SOURCES" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
    foreach(f ${tests})
        get_filename_component(stem "${f}" NAME_WE)
        if(stem MATCHES "_win32_test$" AND (NOT WIN32 OR ARG_WINDOWS_ON_SCREEN))
            continue()
        endif()
        if(stem MATCHES "_posix_test$" AND WIN32)
            continue()
        endif()
        if(stem MATCHES "^${prefix}_")
            set(program ${stem})
        else()
            set(program ${prefix}_${stem})
        endif()
        au_test(${program} SOURCES "${f}" ${ARG_EXTRA_SOURCES} LIBS ${ARG_LIBS})
        list(APPEND programs ${program})
    endforeach()
    # <prefix>_tests builds the folder's programs alone (the thread-sanitizer run uses it).
    if(programs AND NOT TARGET ${prefix}_tests)
        add_custom_target(${prefix}_tests DEPENDS ${programs})
    endif()
endfunction()
