# Settings of the program as shipped. Host names are the maker's; the two keys are not in the
# source tree: the release build names the files that hold them (AU_UNWRAP_PRIVATE_BLOB_FILE,
# AU_SIGNER_PUBLIC_BLOB_FILE) on its command line.
set(AU_DOWNLOAD_BASE   "https://dl.savrana.cn")
set(AU_WEB_BASE        "https://www.savrana.cn")
set(AU_REFERER         "https://www.savrana.cn/download.html")
set(AU_ANALYTICS_BASE  "https://ana.savrana.cn")
set(AU_TRACKING_BASE   "https://track.savrana.cn")
set(AU_VID_BASE        "https://ana.savrana.cn")
# The lowest package version a configuration may name ("ver", compared as dotted numbers): a
# signed configuration of an older package is refused. Raise it with every release whose
# predecessors must no longer install (a known fault, a withdrawn package).
set(AU_MIN_PACKAGE_VERSION "2.1.0")
# The setup's Authenticode signer: its subject as Windows writes it ("O=Pelio, CN=...") or the
# SHA-256 of its code-signing certificate. Given on the release build's command line; a
# production build without one is refused (cmake/Settings.cmake).
set(AU_SETUP_SIGNER_PIN "" CACHE STRING "Authenticode signer of the setup: subject or certificate SHA-256")
# Keys: the release build names the files that hold them; configure fails without them.
set(AU_KEYS_FROM_FILES ON)
set(AU_UNWRAP_PRIVATE_BLOB_FILE "" CACHE FILEPATH "Unwrap private key: Base64 RSAFULLPRIVATEBLOB (1572 characters)")
set(AU_SIGNER_PUBLIC_BLOB_FILE "" CACHE FILEPATH "Signer public key: RSAPUBLICBLOB (283 bytes)")
