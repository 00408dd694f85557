# libcurl, JsonCpp and wolfSSL as imported targets au::curl, au::jsoncpp, au::wolfssl.
# Natively they are Debian's -dev packages; for win32 the static libraries that
# scripts/deps-win32.sh cross-built, found through their pkg-config files.
find_package(PkgConfig REQUIRED)

if(WIN32)
    set(ENV{PKG_CONFIG_LIBDIR} "${AU_WIN32_DEPS}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

function(au_dependency target module)
    pkg_check_modules(${target}_PC REQUIRED ${module})
    add_library(au::${target} INTERFACE IMPORTED GLOBAL)
    if(WIN32)
        # Static link: take the private libraries too, in pkg-config's order.
        set(libs ${${target}_PC_STATIC_LDFLAGS})
        set(cflags ${${target}_PC_STATIC_CFLAGS_OTHER})
        set(incs ${${target}_PC_STATIC_INCLUDE_DIRS})
    else()
        set(libs ${${target}_PC_LINK_LIBRARIES})
        set(cflags ${${target}_PC_CFLAGS_OTHER})
        set(incs ${${target}_PC_INCLUDE_DIRS})
    endif()
    set_target_properties(au::${target} PROPERTIES
        INTERFACE_LINK_LIBRARIES "${libs}"
        INTERFACE_COMPILE_OPTIONS "${cflags}")
    if(incs)
        set_target_properties(au::${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${incs}")
        # Their headers are not ours to warn about.
        set_target_properties(au::${target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${incs}")
    endif()
endfunction()

au_dependency(curl libcurl)
au_dependency(jsoncpp jsoncpp)
au_dependency(wolfssl wolfssl)
# Natively libcurl speaks TLS through OpenSSL; the engine sets its verify and message callbacks
# (download/tls_verify_posix.cpp). Found here so that every target that copies the engine's
# libraries (the fuzz targets) sees OpenSSL::SSL too.
if(NOT WIN32)
    find_package(OpenSSL REQUIRED)
endif()

# Build steps and tests that need Python's cryptography package use Debian's interpreter, for
# which scripts/setup.sh installs python3-cryptography; another python3 first on PATH (pyenv,
# a virtual environment) need not have it.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python used by the build and the tests")
endif()
