# Settings of the demo and test builds: every server is the local demo server
# (tools/demo_server), which listens on loopback only. Keys are generated for the build.
set(AU_DEMO_PORT       "18443")
set(AU_DOWNLOAD_BASE   "https://127.0.0.1:${AU_DEMO_PORT}")
set(AU_WEB_BASE        "https://127.0.0.1:${AU_DEMO_PORT}")
set(AU_REFERER         "https://127.0.0.1:${AU_DEMO_PORT}/download.html")
set(AU_ANALYTICS_BASE  "https://127.0.0.1:${AU_DEMO_PORT}")
set(AU_TRACKING_BASE   "https://127.0.0.1:${AU_DEMO_PORT}")
set(AU_VID_BASE        "https://127.0.0.1:${AU_DEMO_PORT}")
# Keys: generated for the build into its keys/ folder (test-only; see cmake/Keys.cmake).
set(AU_KEYS_FROM_FILES OFF)
