// The packer's command line: keygen, pack, verify, unpack. Exit status 0 on success, 1 on
// bad input (one line on err), 2 when a container is refused (its result code on out).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cnfpack {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cnfpack
