// The installer's fixed Chinese interface texts and the picture ids of the progress page.
// The texts of the language files (localization.h) are a separate mechanism.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct UiTexts {
    std::wstring installDirLabel;           // 1 home page: label of the folder field
    std::wstring partitionWarning;          // 2 home page: warning under the folder field
    std::wstring agreementMarkup;           // 3 home page: agreement line with two links (rich text)
    std::wstring subtitle;                  // 4 home page
    std::wstring installButton;             // 5 home page
    std::wstring downloading;               // 6 progress page while downloading
    std::wstring installing;                // 7 progress page while the setup runs
    std::wstring finishedHeading;           // 8 finished page
    std::wstring finishedHint;              // 9 finished page
    std::wstring startButton;               // 10 finished page
    std::wstring productRunning;            // 11 running-product box
    std::wstring serverFailed;              // 12 server-failure box
    std::wstring confirmExit;               // 13 exit confirmation box
    std::wstring cannotExit;                // 14 cannot-exit box
    std::wstring manualDownload;            // 15 OK caption of the server-failure box
    std::wstring retry;                     // 16 retry caption, running-product box button
    std::wstring ok;                        // 17 OK caption of the gate, exit and folder boxes
    std::wstring cancel;                    // 18 cancel caption of the exit confirmation box
    std::wstring folderError;               // 19 folder error box of the home page
    std::array<int32_t, 6> carouselImages;  // 20 PNG resources of the progress page, in order
    std::wstring alreadyRunning;            // 21 second-instance box
    std::wstring unsupportedSystem;         // 22 unsupported-system box
    std::wstring slowDownloadMarkup;        // 23 slow-download hint (rich text, "%s" = address)
    std::wstring agreementPlain;            // 24 field 3 without markup, for measuring its width
};

// The process-wide record, complete before its first reader and constant afterwards.
const UiTexts& GetUiTexts();
