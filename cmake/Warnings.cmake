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
    au_warnings(${name})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        PROPERTIES ENVIRONMENT "AU_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
endfunction()
