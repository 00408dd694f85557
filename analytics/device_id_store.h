// The device identifier store: "User"/"DevID" of the device file "usercfg.ini".
#pragma once

#include <string>

// Callers reach the store through this interface, by the pointer from GetCookiesMgr.
class IPelioCookiesMgr {
public:
    virtual bool GetOrCreateDeviceId(const std::string& deviceFile, std::string& deviceId) = 0;
    // With create set, a missing identifier is generated and written; otherwise the call returns
    // false.
    virtual bool ReadDeviceId(const std::string& deviceFile, std::string& deviceId, bool create) = 0;
    virtual bool WriteDeviceId(const std::string& deviceFile, const std::string& deviceId) = 0;

protected:
    // Protected, so nobody can delete the store through the interface pointer.
    ~IPelioCookiesMgr() = default;
};

class CPelioCookiesMgr : public IPelioCookiesMgr {
public:
    virtual ~CPelioCookiesMgr() = default;
    bool GetOrCreateDeviceId(const std::string& deviceFile, std::string& deviceId) override;
    bool ReadDeviceId(const std::string& deviceFile, std::string& deviceId, bool create) override;
    bool WriteDeviceId(const std::string& deviceFile, const std::string& deviceId) override;
};

// Points to a static object; the caller does not own it.
IPelioCookiesMgr* GetCookiesMgr();
