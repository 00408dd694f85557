/*
 * Holds the decisions behind starting a setup: its language, tracking id, command line, digest
 * comparison, version number and target folder. The functions keep no state and work on their
 * arguments alone, except ProbePath, which asks the file system and has the signature
 * ResolveTargetFolder needs for its probe.
 */
#include "install_rules.h"

#include <cctype>
#include <climits>

#include "file_io.h"

namespace install_rules {

std::wstring SetupLanguageCode(const std::wstring& localeName) {
    struct prefix_rule {
        const wchar_t* prefix;
        const wchar_t* code;
    };
    // The setup's own language names; matched exactly, letter case included.
    static const prefix_rule rules[] = {
        {L"en", L"en"}, {L"ja", L"jp"}, {L"fr", L"fr"}, {L"de", L"de"}, {L"es", L"es"}, {L"it", L"it"},
    };
    // Tested before the prefixes, so "zh-TW" gives "tw" instead of falling through to "cn". The
    // size check must come first: compare throws when position 3 lies beyond the end of the name.
    if (localeName.size() >= 5 && localeName.compare(3, 2, L"TW") == 0) {
        return L"tw";
    }
    for (const auto& rule : rules) {
        if (localeName.rfind(rule.prefix, 0) == 0) {
            return rule.code;
        }
    }
    return L"cn";
}

// One character outside the set empties the whole id: "ab c" gives "", not "abc". SetupCommandLine
// appends the id without quotes, so a space in it would start another argument.
std::string SanitizeTrackingId(const std::string& xid) {
    for (const char c : xid) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) {
            return {};
        }
    }
    return xid;
}

std::wstring SetupCommandLine(const std::wstring& packagePath, const std::wstring& languageCode,
                              const std::wstring& targetFolder, const std::wstring& xid) {
    return L"\"" + packagePath + L"\"" + L" /verysilent" + L" /LANG=" + languageCode + L" \"/dir=" + targetFolder +
           L"\"" + L" xid=" + xid;
}

bool DigestMatches(const std::optional<std::string>& computed, const std::string& expected) {
    if (!computed) {
        return false;
    }
    // Only the expected digest is lowered, so the computed one has to be in lower case already.
    std::string lowered = expected;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return *computed == lowered;
}

int LeadingVersionNumber(const std::string& ver) {
    long long value = 0;
    size_t i = 0;
    while (i < ver.size() && std::isdigit(static_cast<unsigned char>(ver[i]))) {
        value = value * 10 + (ver[i] - '0');
        // Checked after each digit, so value stays far below the long long limit however long the
        // text is. "12.3" gives 12; "v3" and an empty text give 0.
        if (value > INT_MAX) {
            return 0;  // not a version anybody ships; report none rather than a wrapped number
        }
        ++i;
    }
    return static_cast<int>(value);
}

std::wstring ResolveTargetFolder(const std::wstring& installDir, const std::wstring& subFolder, const PathProbe& probe,
                                 wchar_t separator) {
    const std::wstring candidate = installDir + separator + subFolder;
    const auto kind = probe(candidate);
    if (!kind) {
        return installDir;
    }
    if (*kind != PathKind::folder) {
        return candidate;
    }
    // Numbering starts only when the plain name is an existing folder. If "App" and "App(1)"
    // exist, the result is "App(2)". A probe without an answer ends the search with installDir.
    for (unsigned n = 1; n < 100000; ++n) {
        const std::wstring numbered = candidate + L"(" + std::to_wstring(n) + L")";
        const auto taken = probe(numbered);
        if (!taken) {
            return installDir;
        }
        if (*taken == PathKind::absent) {
            return numbered;
        }
    }
    return installDir;
}

std::optional<PathKind> ProbePath(const std::wstring& path) {
    util::_FILE_ERROR error;
    if (!util::file_exists(path, error)) {
        // An error is kept apart from absence, so that a path that could not be examined is not
        // taken for a free name.
        if (error) {
            return std::nullopt;
        }
        return PathKind::absent;
    }
    return util::file_is_directory(path) ? PathKind::folder : PathKind::file;
}

}  // namespace install_rules
