# Settings of the demo and test builds: every server is the local demo server
# (tools/demo_server), which listens on loopback only. Keys are generated for the build.
# The demo server's port, compiled into every address below. Each build folder has one of its
# own (from its path, 20000-31999, below the system's ephemeral ports), so that the demo runs
# and tests of several checkouts on one machine never find their port taken by each other;
# -DAU_DEMO_PORT=N chooses it.
if(NOT AU_DEMO_PORT)
    string(MD5 au_demo_port_hash "${CMAKE_BINARY_DIR}")
    string(SUBSTRING "${au_demo_port_hash}" 0 4 au_demo_port_hex)
    math(EXPR AU_DEMO_PORT "20000 + (0x${au_demo_port_hex} % 12000)")
endif()
set(AU_DOWNLOAD_BASE   "https://127.0.0.1:${AU_DEMO_PORT}")
set(AU_WEB_BASE        "https://127.0.0.1:${AU_DEMO_PORT}")
set(AU_REFERER         "https://127.0.0.1:${AU_DEMO_PORT}/download.html")
set(AU_ANALYTICS_BASE  "https://127.0.0.1:${AU_DEMO_PORT}")
set(AU_TRACKING_BASE   "https://127.0.0.1:${AU_DEMO_PORT}")
set(AU_VID_BASE        "https://127.0.0.1:${AU_DEMO_PORT}")
# Keys: generated for the build into its keys/ folder (test-only; see cmake/Keys.cmake).
set(AU_KEYS_FROM_FILES OFF)
# The lowest package version a configuration may name ("ver", compared as dotted numbers):
# a signed configuration of an older package is refused, so that a replayed old
# configuration cannot install last year's setup. The demo server's configuration names 2.1.0.
set(AU_MIN_PACKAGE_VERSION "2.0.0")
# The setup's Authenticode signer (its subject as Windows writes it, "O=Pelio, CN=...", or the
# SHA-256 of its certificate); empty: not checked, as the demo's unsigned setup stand-in needs.
set(AU_SETUP_SIGNER_PIN "" CACHE STRING "Authenticode signer of the setup: subject or certificate SHA-256; empty: off")
