/*
 * Gathers the text of all threads into one file of limited size, through a single sink. log_text
 * holds back each thread's unfinished line until its line feed arrives, while log_line skips that
 * stage; both end in write_line_locked, which masks the text, puts the stamp before it, rotates
 * the file when it is full and writes. The functions ending in _locked, and partial_of, need the
 * caller to hold the sink's lock. Secrets may be added before the log is opened and stay known
 * after it is closed.
 */
#include "log.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <utility>

#include "log_platform.h"

namespace base {

namespace {

// A line that grows past this without its end is written as it is.
constexpr size_t kLongestLine = 4096;
// Shorter values are too common to mask without masking unrelated text.
constexpr size_t kShortestSecret = 3;

// The lock guards every member but open, which is atomic so that a caller can see that the log is
// closed without waiting. A file of -1 means that none is open.
struct sink {
    std::mutex lock;
    std::atomic<bool> open{false};
    intptr_t file = -1;
    std::wstring folder;
    uint64_t limit = kLogFileLimit;
    uint64_t written = 0;
    std::vector<std::string> secrets;
    // The start of each thread's unfinished line.
    std::vector<std::pair<unsigned long, std::string>> partial;
};

// Never destroyed: a line printed while static objects are destroyed still finds the sink.
sink& the_sink() {
    static sink* s = new sink;
    return *s;
}

std::wstring in_folder(const std::wstring& folder, const wchar_t* name) {
    // An empty folder leaves the bare name, and a separator already at the folder's end is not
    // doubled.
    if (folder.empty()) {
        return name;
    }
    const wchar_t last = folder.back();
    return last == L'\\' || last == L'/' ? folder + name : folder + L"\\" + name;
}

// The current file goes to the earlier one and a new one starts; false when no file is open
// afterwards.
bool rotate_locked(sink& s) {
    // Closing comes before the rename: Windows does not rename a file that is open without delete
    // sharing.
    log_platform::close_file(s.file);
    s.file = -1;
    log_platform::move_replacing(in_folder(s.folder, kLogFileName), in_folder(s.folder, kEarlierLogFileName));
    s.file = log_platform::create_new_file(in_folder(s.folder, kLogFileName));
    s.written = 0;
    return s.file != -1;
}

void write_line_locked(sink& s, const log_stamp& stamp, std::string_view text) {
    if (s.file == -1) {
        return;
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    // Masking comes before formatting, so the stamp is never altered, and line.size() below counts
    // the stamp and the line end as well.
    const std::string line = format_log_line(stamp, mask_secrets(std::string(text), s.secrets));
    // An empty file takes a line of any length, as rotating it would gain nothing. With a limit of
    // 100 and 80 bytes written, a line of 30 would make 110, so it goes into the new file.
    if (s.written > 0 && s.written + line.size() > s.limit && !rotate_locked(s)) {
        s.open = false;
        return;
    }
    if (log_platform::write_all(s.file, line.data(), line.size())) {
        s.written += line.size();
    }
}

// The reference points into a vector: it holds only until another thread's entry is added or the
// list is cleared, so use it under the same hold of the lock.
std::string& partial_of(sink& s, unsigned long thread) {
    for (auto& [id, text] : s.partial) {
        if (id == thread) {
            return text;
        }
    }
    s.partial.emplace_back(thread, std::string());
    return s.partial.back().second;
}

bool is_token_edge(char c) {
    // The cast matters: isspace is undefined for a negative char, which bytes of UTF-8 text can
    // be.
    return std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '"' || c == '\'' || c == '=' || c == '(' ||
           c == '[' || c == ',' || c == ';';
}

// "user:password@" before a host, with or without a scheme before it.
void mask_credentials(std::string& line) {
    size_t at = line.find('@');
    while (at != std::string::npos) {
        size_t start = at;
        while (start > 0 && !is_token_edge(line[start - 1])) {
            --start;
        }
        const std::string_view user(line.data() + start, at - start);
        if (user.find(':') != std::string_view::npos) {
            line.replace(start, at - start, "***");
            at = start + 3;
        }
        at = line.find('@', at + 1);
    }
}

// Matches the header name in any letter case and drops the rest of the line, since the value may
// hold spaces: "Authorization: Bearer abc" becomes "Authorization: ***".
void mask_authorization(std::string& line) {
    static const std::string_view kHeader = "authorization:";
    for (size_t i = 0; i + kHeader.size() <= line.size(); ++i) {
        size_t k = 0;
        while (k < kHeader.size() && std::tolower(static_cast<unsigned char>(line[i + k])) == kHeader[k]) {
            ++k;
        }
        if (k == kHeader.size()) {
            line.replace(i + k, std::string::npos, " ***");
            return;
        }
    }
}

}  // namespace

std::string mask_secrets(std::string line, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (secret.size() < kShortestSecret) {
            continue;
        }
        const std::string shown = secret.substr(0, 2) + "***";
        // The search goes on behind the replacement, so a secret that occurs in its own masked
        // form cannot loop forever. The secret "abcd" is shown as "ab***".
        for (size_t at = line.find(secret); at != std::string::npos; at = line.find(secret, at + shown.size())) {
            line.replace(at, secret.size(), shown);
        }
    }
    mask_credentials(line);
    mask_authorization(line);
    return line;
}

std::string format_log_line(const log_stamp& stamp, std::string_view text) {
    // With fields in their normal ranges the head takes at most 47 characters, even with a thread
    // number of 20 digits.
    char head[64];
    const int n = std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%lu] ", stamp.year, stamp.month,
                                stamp.day, stamp.hour, stamp.minute, stamp.second, stamp.millisecond, stamp.thread);
    std::string line(head, n > 0 ? static_cast<size_t>(n) : 0);
    line.append(text.data(), text.size());
    // Notepad, where a user opens it, wants both.
    line += "\r\n";
    return line;
}

bool open_program_log(const std::wstring& folder, uint64_t limit) {
    sink& s = the_sink();
    std::lock_guard<std::mutex> hold(s.lock);
    // A second call while the log is open succeeds but keeps the first folder and limit.
    if (s.file != -1) {
        return true;
    }
    if (!log_platform::prepare_folder(folder)) {
        return false;
    }
    s.folder = folder;
    s.limit = limit;
    // The earlier part belonged to the previous run; that run's latest lines are kept.
    log_platform::remove_file(in_folder(folder, kEarlierLogFileName));
    // The move must come before create_new_file, which removes whatever has that name. Its result
    // is ignored, because on a first run there is nothing to move.
    log_platform::move_replacing(in_folder(folder, kLogFileName), in_folder(folder, kPreviousLogFileName));
    s.file = log_platform::create_new_file(in_folder(folder, kLogFileName));
    s.written = 0;
    s.open = s.file != -1;
    if (!s.open) {
        log_platform::release_folder();
    }
    return s.open;
}

void close_program_log() {
    sink& s = the_sink();
    std::lock_guard<std::mutex> hold(s.lock);
    // Cleared first, so that new callers turn back early. A thread already waiting for the lock
    // finds file at -1 later and writes nothing.
    s.open = false;
    const log_stamp stamp = log_platform::now();
    for (auto& [thread, text] : s.partial) {
        if (!text.empty()) {
            // A leftover line gets the time of closing but the number of the thread that printed
            // it.
            log_stamp own = stamp;
            own.thread = thread;
            write_line_locked(s, own, text);
        }
    }
    s.partial.clear();
    log_platform::close_file(s.file);
    s.file = -1;
    log_platform::release_folder();
}

bool program_log_is_open() {
    return the_sink().open;
}

std::wstring default_log_folder() {
    return log_platform::default_folder();
}

void log_text(std::string_view text) {
    sink& s = the_sink();
    if (!s.open || text.empty()) {
        return;
    }
    const log_stamp stamp = log_platform::now();
    std::lock_guard<std::mutex> hold(s.lock);
    std::string& pending = partial_of(s, stamp.thread);
    // One call may end several lines: "a\nb\nc" writes "a" (after any text already pending) and
    // "b", and leaves "c" waiting. All lines of one call share its stamp.
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        pending.append(text.data(), end);
        write_line_locked(s, stamp, pending);
        pending.clear();
        text.remove_prefix(end + 1);
    }
    pending.append(text.data(), text.size());
    if (pending.size() >= kLongestLine) {
        write_line_locked(s, stamp, pending);
        pending.clear();
    }
}

void log_line(std::string_view line) {
    sink& s = the_sink();
    if (!s.open) {
        return;
    }
    const log_stamp stamp = log_platform::now();
    std::lock_guard<std::mutex> hold(s.lock);
    write_line_locked(s, stamp, line);
}

void add_log_secret(std::string_view value) {
    if (value.size() < kShortestSecret) {
        return;
    }
    sink& s = the_sink();
    std::lock_guard<std::mutex> hold(s.lock);
    // Every write searches the line for each stored value, so a duplicate would only cost time.
    for (const std::string& known : s.secrets) {
        if (known == value) {
            return;
        }
    }
    s.secrets.emplace_back(value);
}

}  // namespace base
