# The demo end to end: the real AutoUpdate.exe under Wine on a private Xvfb installs the
# setup stand-in from the loopback demo server and starts "SV.exe" (demo_e2e.sh). Needs the
# Windows build of the demo profile, whose keys and addresses the demo server stands in for.
if(NOT TARGET AutoUpdate OR NOT TARGET demo_trust_ca OR NOT TARGET setup_standin OR NOT TARGET cnfpack
   OR NOT AU_SETTINGS_PROFILE STREQUAL "demo" OR NOT DEFINED AU_KEYS_DIR)
    return()
endif()
add_test(NAME integration_demo_e2e
         COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/demo_e2e.sh" "${CMAKE_BINARY_DIR}")
# The demo build's addresses name one fixed port: one demo at a time.
set_tests_properties(integration_demo_e2e PROPERTIES TIMEOUT 420 RESOURCE_LOCK au_demo_port)
