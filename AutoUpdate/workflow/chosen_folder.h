// Checks of the chosen install folder: made by the home page before a run starts, and by the
// workflow when a file of the run cannot be made, so that a fault of the user's own disk or
// folder is told as such and not as a failure of the server.
#pragma once

#include <cstddef>
#include <string>

// Windows' MAX_PATH less the terminating zero: the longest path the setup package and the
// programs of the product are sure to handle.
constexpr std::size_t kLongestUsablePath = 259;

// The longest path the run makes from the chosen folder: the package's side files in the
// folder itself, and the setup's target folder (subFolder, with a "(N)" of up to two digits
// when it exists already) with the progress log the setup writes there.
std::size_t LongestPathOfRun(const std::wstring& folder, const std::wstring& subFolder);
// Every path of the run fits: nothing has to be cut, nothing fails half-way for its length.
bool PathsOfRunFit(const std::wstring& folder, const std::wstring& subFolder);

// The folder can hold files: a file of the installer's own name is created in it and removed
// again (only an existing file of that name could make it stay: none is ever touched). Opening
// the folder itself for writing proves nothing on a read-only volume or a locked folder.
bool FolderTakesFiles(const std::wstring& folder);
