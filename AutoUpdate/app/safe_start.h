// The program runs with administrator rights from folders like Downloads, where anyone's files
// land: libraries are looked for in System32 only.
#pragma once

// Call first, before anything may load a library. False when the search order cannot be
// restricted (the program then refuses to start).
bool MakeLibrarySearchSafe();
