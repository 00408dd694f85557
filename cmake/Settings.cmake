# Build settings: the profile (production or demo) decides the maker's addresses; they reach
# the code as constants of the generated header au_settings.h (target au::settings).
# A production build offers no run-time way to redirect the program.
set(AU_SETTINGS_PROFILE "demo" CACHE STRING "Settings profile: production or demo")
set_property(CACHE AU_SETTINGS_PROFILE PROPERTY STRINGS production demo)
include("${PROJECT_SOURCE_DIR}/settings/${AU_SETTINGS_PROFILE}.cmake")

set(AU_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${PROJECT_SOURCE_DIR}/settings/au_settings.h.in" "${AU_GENERATED_DIR}/au_settings.h" @ONLY)
add_library(au_settings INTERFACE)
add_library(au::settings ALIAS au_settings)
target_include_directories(au_settings INTERFACE "${AU_GENERATED_DIR}")

# The unwrap and signer keys of the profile.
include(Keys)
