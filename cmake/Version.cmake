# The program's version information. The version is the project's (top-level
# CMakeLists.txt); the names are the maker's. Output: ${AU_GENERATED_DIR}/version.rc, which
# resources/AutoUpdate.rc includes for AutoUpdate.exe.
set(AU_COMPANY_NAME "Pelio")
set(AU_PRODUCT_NAME "Savrana")
set(AU_FILE_DESCRIPTION "Savrana 在线安装程序")
set(AU_COPYRIGHT "Copyright (C) 2026 Pelio. All rights reserved.")

set(tweak "${PROJECT_VERSION_TWEAK}")
if(tweak STREQUAL "")
    set(tweak 0)
endif()
set(AU_VERSION_DOTTED "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${tweak}")
set(AU_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${tweak}")
unset(tweak)
configure_file("${PROJECT_SOURCE_DIR}/resources/version.rc.in" "${AU_GENERATED_DIR}/version.rc" @ONLY)
