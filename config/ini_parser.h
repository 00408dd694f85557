// INI parser of the protected configuration: named sections of key/value pairs, names and
// keys folded to lower case, loaded from a signed container (LoadFileW) or from plain text.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

using IniSection = std::map<std::string, std::string>;
using IniSections = std::map<std::string, IniSection>;

// The slot order of these operations is part of the interface; append, never reorder.
class IIniParser {
public:
    virtual bool ParseText(const std::string& text) = 0;
    virtual bool LoadFileA(const std::string& path) = 0;
    virtual bool LoadFileW(const std::wstring& path) = 0;
    virtual bool GetValue(const std::string& section, const std::string& key, std::string& value) const = 0;
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& fallback) const = 0;
    virtual bool HasSection(const std::string& section) const = 0;
    virtual bool HasKey(const std::string& section, const std::string& key) const = 0;
    virtual const IniSections& GetSections() const = 0;
    virtual std::string GetErrorText() const = 0;
    virtual void Release() = 0;
    virtual void RemoveSection(const std::string& name) = 0;
    virtual void RemoveValue(const std::string& value) = 0;
    virtual void RemoveKey(const std::string& key, const std::string& guard_key) = 0;
    virtual void Clear() = 0;
    virtual void SaveFileW(const std::wstring& path) = 0;
    virtual void ReservedPathOperation(const std::wstring& path) = 0;
    virtual void SetValue(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual bool GetSectionNames(std::vector<std::string>& names) const = 0;
    // A container held in memory, unwrapped and verified as LoadFileW does a file's.
    virtual bool LoadContainer(const std::string& container) = 0;

protected:
    ~IIniParser() = default;  // ended with Release
};

class CIniParser final : public IIniParser {
public:
    // signer_key: RSAPUBLICBLOB that LoadFileW accepts signatures of; unwrap_key: Base64
    // RSAFULLPRIVATEBLOB that unwraps the container's content key.
    CIniParser(std::string signer_key, std::string unwrap_key);
    virtual ~CIniParser() = default;

    bool ParseText(const std::string& text) override;
    bool LoadFileA(const std::string& path) override;
    bool LoadFileW(const std::wstring& path) override;
    bool GetValue(const std::string& section, const std::string& key, std::string& value) const override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback) const override;
    bool HasSection(const std::string& section) const override;
    bool HasKey(const std::string& section, const std::string& key) const override;
    const IniSections& GetSections() const override;
    std::string GetErrorText() const override;
    void Release() override;
    void RemoveSection(const std::string& name) override;
    void RemoveValue(const std::string& value) override;
    void RemoveKey(const std::string& key, const std::string& guard_key) override;
    void Clear() override;
    void SaveFileW(const std::wstring& path) override;
    void ReservedPathOperation(const std::wstring& path) override;
    void SetValue(const std::string& section, const std::string& key, const std::string& value) override;
    bool GetSectionNames(std::vector<std::string>& names) const override;
    bool LoadContainer(const std::string& container) override;

    // The INI text that SaveFileW writes.
    std::string ToText() const;

private:
    IniSections sections_;
    std::string error_text_;
    std::string signer_key_;
    std::string unwrap_key_;
};

// A parser that trusts the signer key built into the program and unwraps with the build's key.
IIniParser* CreateIniParser();
// A parser with keys of the caller's choosing (tools, tests, native callers).
IIniParser* CreateIniParser(std::string signer_key, std::string unwrap_key);

struct IniParserRelease {
    void operator()(IIniParser* parser) const {
        if (parser != nullptr) {
            parser->Release();
        }
    }
};
using IniParserPtr = std::unique_ptr<IIniParser, IniParserRelease>;
