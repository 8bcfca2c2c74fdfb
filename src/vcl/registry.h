// The registry class: a root key, one open key at a time, string values.
#pragma once

#include <stdexcept>

#include "vcl/classes.h"
#include "win/types.h"

namespace vcl {

class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRegistry : public TObject {
public:
    TRegistry();
    ~TRegistry() override;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    win::HKEY RootKey = win::HKEY_CURRENT_USER;
    win::REGSAM Access = win::KEY_ALL_ACCESS;
    // Opens `key` below the root key (a leading '\' is allowed), creating it when asked.
    // Returns false when it cannot be opened (or made).
    bool OpenKey(const String& key, bool canCreate);
    void CloseKey();
    win::HKEY CurrentKey() const { return current_; }
    bool ValueExists(const String& name);
    // Writes a string value (REG_SZ); raises ERegistryException when the system refuses.
    void WriteString(const String& name, const String& value);
    // Reads a string value; a missing value reads as empty; another type raises ERegistryException.
    String ReadString(const String& name);
    bool DeleteValue(const String& name);

private:
    win::HKEY current_ = nullptr;
};

} // namespace vcl
