// The program's log: every diagnostic line of the program, with its time and thread, in a
// file of bounded size that a user can send to support. Lines written before the log is open
// (and in programs that never open it) go nowhere but where they were printed.
//
// Files, in the log's folder:
//   AutoUpdate.log           this run's latest lines
//   AutoUpdate-earlier.log   this run's lines before the latest one reached the size limit
//   AutoUpdate-previous.log  the previous run's latest lines
// so the log never holds more than three times kLogFileLimit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

constexpr uint64_t kLogFileLimit = 512 * 1024;
constexpr const wchar_t* kLogFileName = L"AutoUpdate.log";
constexpr const wchar_t* kEarlierLogFileName = L"AutoUpdate-earlier.log";
constexpr const wchar_t* kPreviousLogFileName = L"AutoUpdate-previous.log";

// Opens the log in folder (created when missing, on Windows with its own access rules and no
// link followed), keeping the previous run's log beside it. False when the folder or the
// file cannot be made safely; the program then runs without a log.
bool open_program_log(const std::wstring& folder, uint64_t limit = kLogFileLimit);
// Writes what is left of every thread's last line and closes the file.
void close_program_log();
bool program_log_is_open();
// The folder the installer keeps its log in (Windows: the machine's application-data folder).
std::wstring default_log_folder();

// Text as a program prints it: whole lines go to the log at once, a line's start waits for
// its end on the same thread.
void log_text(std::string_view text);
// One whole line (a line feed at its end is not needed).
void log_line(std::string_view line);

// A value that no line may show in full (a tracking id, a device id); every later line shows
// only its first two characters.
void add_log_secret(std::string_view value);

// What the sink does to a line before writing it, for the tests: the secrets and the user and
// password part of any address ("scheme://user:password@") masked, "Authorization" header
// values dropped.
std::string mask_secrets(std::string line, const std::vector<std::string>& secrets);

struct log_stamp {
    int year, month, day, hour, minute, second, millisecond;
    unsigned long thread;
};
// "2026-12-21 07:00:23.123 [1234] text\r\n"
std::string format_log_line(const log_stamp& stamp, std::string_view text);

}  // namespace base
