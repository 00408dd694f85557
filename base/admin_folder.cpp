/*
 * Turns gathered folder facts into a verdict, testing for links first so that even an absent name
 * is refused.
 */
#include "admin_folder.h"

namespace util {

folder_verdict judge_folder(const folder_facts& facts) {
    if (facts.reparse_in_path) {
        return folder_verdict::refuse;
    }
    if (!facts.exists) {
        return folder_verdict::create;
    }
    return facts.is_directory && facts.owner_trusted ? folder_verdict::use : folder_verdict::refuse;
}

}  // namespace util
