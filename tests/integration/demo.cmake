# The demo end to end: the real AutoUpdate.exe under Wine on a private Xvfb installs the
# setup stand-in from the loopback demo server and starts "SV.exe" (demo_e2e.sh), and the
# failures that need nothing but the demo server: "SV.exe" already running, a wrong digest in
# the configuration, no server at first, the server away for 5 s in the middle of the download,
# "手动下载" before and after the configuration is known,
# a replayed configuration (an older package, a lower serial, expired) refused,
# the exit confirmed during a slow download and during a stalled one (nothing of the package
# left, no request after, the process gone soon after its window), the close pressed while the
# setup runs (no exit then, the installation finished), the running-product box closed (nothing
# left),
# the happy run through a proxy named in the prefix's Internet settings, and the faults of this
# machine's own folders (a drive of its own that fills up during the download, a read-only volume,
# an immutable folder, a start from a read-only folder: they mount a tmpfs in a mount namespace of
# the run's own, skipped without root).
# Needs the Windows build of the demo profile, whose keys and addresses the demo server
# stands in for.
if(NOT TARGET AutoUpdate OR NOT TARGET demo_trust_ca OR NOT TARGET setup_standin OR NOT TARGET cnfpack
   OR NOT TARGET product_standin OR NOT AU_SETTINGS_PROFILE STREQUAL "demo" OR NOT DEFINED AU_KEYS_DIR)
    return()
endif()
# The disk-full mode's volume is a drive letter of its own (a tmpfs mapped in the prefix's
# dosdevices), not a tmpfs mounted at the chosen folder: under Wine a mount point inside a drive
# is a reparse point, which the installer does not write through.
foreach(mode happy running-product wrong-md5 server-down server-away manual-before manual-after exit-download exit-stall
             exit-product-box exit-installing proxy disk-full readonly-volume immutable-folder readonly-start
             old-version old-serial expired untrusted-server)
    if(mode STREQUAL "happy")
        set(name integration_demo_e2e)
    else()
        string(REPLACE "-" "_" suffix "${mode}")
        set(name integration_demo_e2e_${suffix})
    endif()
    add_test(NAME ${name} COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/demo_e2e.sh" "${CMAKE_BINARY_DIR}" ${mode})
    # The demo build's addresses name one fixed port, and the runs share one Wine prefix:
    # one demo at a time.
    set_tests_properties(${name} PROPERTIES TIMEOUT 420 RESOURCE_LOCK au_demo_port SKIP_RETURN_CODE 77)
endforeach()
# The same happy run with a build that pins the setup's signer (a second build folder of the
# demo profile, BUILD/demo-pinned, made on the first run) and a stand-in signed by
# scripts/sign.sh with that publisher's throw-away certificate.
add_test(NAME integration_demo_e2e_pinned
         COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/demo_pinned_test.sh" "${CMAKE_BINARY_DIR}" "${AU_WIN32_DEPS}")
set_tests_properties(integration_demo_e2e_pinned PROPERTIES TIMEOUT 1200 RESOURCE_LOCK au_demo_port PROCESSORS 6)
