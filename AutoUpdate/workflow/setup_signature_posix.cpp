// No Authenticode natively: a build with a pin refuses every setup rather than run one unchecked.
#include "setup_signature.h"

bool VerifySetupSignature(const std::shared_ptr<void>&, const std::wstring&, const std::string&, std::string& reason) {
    reason = "Authenticode cannot be checked on this platform";
    return false;
}
