// The configuration serial's high-water mark in the registry: absent reads 0, it only ever
// rises, and a value that is not a 64-bit number is unreadable (the workflow then refuses any
// configuration with a serial). HKEY_LOCAL_MACHINE is replaced, for this process only, by a
// key of the test's own, so that other tests sharing the prefix never see the mark.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>

#include "serial_mark.h"

namespace {

class private_machine_key {
public:
    private_machine_key() {
        std::random_device rd;
        path_ = L"Software\\AutoUpdate tests\\machine " + std::to_wstring(rd()) + std::to_wstring(rd());
        // The handle given to RegOverridePredefKey stays open (Wine keeps it); the real key is
        // put back from a handle of its own.
        HKEY own = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_ALL_ACCESS, &real_) != ERROR_SUCCESS ||
            RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &own, nullptr) !=
                ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, own) != ERROR_SUCCESS) {
            return;
        }
        overridden_ = true;
    }
    ~private_machine_key() {
        if (overridden_) {
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, real_);
            RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
            RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\AutoUpdate tests");  // only once empty
        }
    }
    private_machine_key(const private_machine_key&) = delete;
    private_machine_key& operator=(const private_machine_key&) = delete;
    bool ok() const { return overridden_; }

private:
    std::wstring path_;
    HKEY real_ = nullptr;
    bool overridden_ = false;
};

TEST(SerialMark, StartsAtZeroAndOnlyRises) {
    private_machine_key machine;
    ASSERT_TRUE(machine.ok());
    EXPECT_EQ(ReadSerialMark(), 0u);
    const struct {
        uint64_t raise;
        uint64_t after;
    } steps[] = {{5, 5}, {3, 5}, {5, 5}, {9, 9}, {0x100000000ULL, 0x100000000ULL}, {1, 0x100000000ULL}};
    for (const auto& s : steps) {
        EXPECT_TRUE(RaiseSerialMark(s.raise)) << s.raise;
        EXPECT_EQ(ReadSerialMark(), s.after) << s.raise;
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialMarkKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, kSerialMarkValue, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
    RegCloseKey(key);
}

TEST(SerialMark, AValueOfAnotherKindIsUnreadable) {
    private_machine_key machine;
    ASSERT_TRUE(machine.ok());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialMarkKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t text[] = L"99";
    RegSetValueExW(key, kSerialMarkValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(key);
    EXPECT_FALSE(ReadSerialMark());
    // Raising replaces it with a number again.
    EXPECT_TRUE(RaiseSerialMark(7));
    EXPECT_EQ(ReadSerialMark(), 7u);
}

}  // namespace
