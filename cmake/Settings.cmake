# Build settings: the profile (production or demo) decides the maker's addresses; they reach
# the code as constants of the generated header au_settings.h (target au::settings).
# A production build offers no run-time way to redirect the program.
set(AU_SETTINGS_PROFILE "demo" CACHE STRING "Settings profile: production or demo")
set_property(CACHE AU_SETTINGS_PROFILE PROPERTY STRINGS production demo)
include("${PROJECT_SOURCE_DIR}/settings/${AU_SETTINGS_PROFILE}.cmake")
if(NOT AU_MIN_PACKAGE_VERSION MATCHES "^([0-9]+(\\.[0-9]+)*)?$")
    message(FATAL_ERROR "AU_MIN_PACKAGE_VERSION \"${AU_MIN_PACKAGE_VERSION}\" is not a dotted version such as 2.1.0")
endif()
if(AU_SETUP_SIGNER_PIN MATCHES "[\"\\\\]")
    message(FATAL_ERROR "AU_SETUP_SIGNER_PIN holds a quotation mark or a backslash, which no subject pin needs")
endif()
if(AU_SETTINGS_PROFILE STREQUAL "production" AND AU_SETUP_SIGNER_PIN STREQUAL "")
    message(FATAL_ERROR "The production settings need AU_SETUP_SIGNER_PIN: the setup's Authenticode signer, its "
                        "subject (-DAU_SETUP_SIGNER_PIN=\"O=Pelio, CN=...\") or its certificate's SHA-256.")
endif()

set(AU_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${PROJECT_SOURCE_DIR}/settings/au_settings.h.in" "${AU_GENERATED_DIR}/au_settings.h" @ONLY)
add_library(au_settings INTERFACE)
add_library(au::settings ALIAS au_settings)
target_include_directories(au_settings INTERFACE "${AU_GENERATED_DIR}")

# The unwrap and signer keys of the profile.
include(Keys)
