# The two keys of the build, part of the settings profile:
#   - the installer's unwrap private key, a Base64 RSAFULLPRIVATEBLOB (1572 characters);
#   - the maker's signer public key, an RSAPUBLICBLOB (283 bytes), raw-data resource 301.
# Production names the files that hold them (AU_UNWRAP_PRIVATE_BLOB_FILE,
# AU_SIGNER_PUBLIC_BLOB_FILE); demo and test builds generate a pair of each into the build
# folder once (tools/cnfpack/make_keys.py, the packer's file set). Outputs:
#   ${AU_GENERATED_DIR}/au_keys.h        both keys as constants (config library only)
#   ${AU_GENERATED_DIR}/signer_public.blob, signer_key.rc   resource 301 for the program's .rc
#   AU_KEYS_DIR                           demo only: the whole generated set, for tests and demo
if(AU_KEYS_FROM_FILES)
    foreach(var AU_UNWRAP_PRIVATE_BLOB_FILE AU_SIGNER_PUBLIC_BLOB_FILE)
        if(NOT ${var} OR NOT EXISTS "${${var}}")
            message(FATAL_ERROR "The ${AU_SETTINGS_PROFILE} settings need ${var}: the file is "
                                "missing or not given (-D${var}=PATH).")
        endif()
    endforeach()
    set(unwrap_file "${AU_UNWRAP_PRIVATE_BLOB_FILE}")
    set(signer_file "${AU_SIGNER_PUBLIC_BLOB_FILE}")
    unset(AU_KEYS_DIR)
else()
    set(AU_KEYS_DIR "${CMAKE_BINARY_DIR}/keys")
    set(unwrap_file "${AU_KEYS_DIR}/unwrap_private.b64")
    set(signer_file "${AU_KEYS_DIR}/signer_public.blob")
    if(NOT EXISTS "${unwrap_file}" OR NOT EXISTS "${signer_file}" OR NOT EXISTS "${AU_KEYS_DIR}/signer_private.blob")
        find_package(Python3 COMPONENTS Interpreter)
        if(NOT Python3_FOUND)
            message(FATAL_ERROR "Generating the demo keys needs python3 with the cryptography package "
                                "(scripts/setup.sh installs python3-cryptography).")
        endif()
        execute_process(
            COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/cnfpack/make_keys.py" "${AU_KEYS_DIR}"
            RESULT_VARIABLE keys_result ERROR_VARIABLE keys_error)
        if(NOT keys_result EQUAL 0)
            message(FATAL_ERROR "Generating the demo keys failed (python3 needs the cryptography package; "
                                "scripts/setup.sh installs python3-cryptography): ${keys_error}")
        endif()
        message(STATUS "Generated test-only keys in ${AU_KEYS_DIR}")
    endif()
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${unwrap_file}" "${signer_file}")

file(READ "${unwrap_file}" AU_UNWRAP_PRIVATE_BLOB)
string(REGEX REPLACE "[ \t\r\n]" "" AU_UNWRAP_PRIVATE_BLOB "${AU_UNWRAP_PRIVATE_BLOB}")
string(LENGTH "${AU_UNWRAP_PRIVATE_BLOB}" unwrap_length)
if(NOT unwrap_length EQUAL 1572 OR NOT AU_UNWRAP_PRIVATE_BLOB MATCHES "^[A-Za-z0-9+/]+=*$"
   OR NOT AU_UNWRAP_PRIVATE_BLOB MATCHES "^UlNBMw") # "RSA3"
    message(FATAL_ERROR "${unwrap_file} is not a Base64 RSAFULLPRIVATEBLOB of an RSA-2048 key "
                        "(1572 characters starting with UlNBMw).")
endif()

file(SIZE "${signer_file}" signer_size)
file(READ "${signer_file}" signer_hex HEX)
if(NOT signer_size EQUAL 283 OR NOT signer_hex MATCHES "^52534131") # "RSA1"
    message(FATAL_ERROR "${signer_file} is not an RSAPUBLICBLOB of an RSA-2048 key (283 bytes starting with RSA1).")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," AU_SIGNER_PUBLIC_BLOB_BYTES "${signer_hex}")

configure_file("${PROJECT_SOURCE_DIR}/settings/au_keys.h.in" "${AU_GENERATED_DIR}/au_keys.h" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
configure_file("${signer_file}" "${AU_GENERATED_DIR}/signer_public.blob" COPYONLY)
set(AU_SIGNER_KEY_RC_PATH "${AU_GENERATED_DIR}/signer_public.blob")
configure_file("${PROJECT_SOURCE_DIR}/resources/signer_key.rc.in" "${AU_GENERATED_DIR}/signer_key.rc" @ONLY)
unset(AU_UNWRAP_PRIVATE_BLOB)
