# Settings of the program as shipped. Host names are the maker's; the two keys are not in the
# source tree: the release build names the files that hold them (AU_UNWRAP_PRIVATE_BLOB_FILE,
# AU_SIGNER_PUBLIC_BLOB_FILE) on its command line.
set(AU_DOWNLOAD_BASE   "https://dl.savrana.cn")
set(AU_WEB_BASE        "https://www.savrana.cn")
set(AU_REFERER         "https://www.savrana.cn/download.html")
set(AU_ANALYTICS_BASE  "https://ana.savrana.cn")
set(AU_TRACKING_BASE   "https://track.savrana.cn")
set(AU_VID_BASE        "https://ana.savrana.cn")
