// The registry of the current user, kept as one typed store file.
//
// HKEY_CURRENT_USER lives in $XDG_CONFIG_HOME/sonmira/registry.reg in the REGEDIT4 text form
// (see RegistryFilePath()). Values are strings (UTF-8), 32-bit integers ("dword") or binary
// data. Key paths and value names compare without regard to case (ASCII letters). There is no
// copy in memory: every read parses the file anew and every write replaces the whole file
// atomically (temporary file, flushed, renamed) with mode 0600, keeping every key, value and
// comment it was not asked to change, including value types it does not know.
//
// A file that cannot be read or parsed is never overwritten: the first operation that meets it
// renames it to registry.reg.broken (registry.reg.broken.1, .2, ... when that name is taken),
// prints one line on stderr and goes on as if there were no file, so the program starts from
// its defaults.
//
// Threads: the user-interface thread only. A TRegistry is not shared between threads.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The root keys the program uses. Only the current user's part of the registry exists here.
enum class TRegistryRoot { CurrentUser };
inline constexpr TRegistryRoot HKEY_CURRENT_USER = TRegistryRoot::CurrentUser;

// The type a stored value has. rdUnknown: a type this store keeps but does not read.
enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

// The registry errors: "Invalid data type for '<name>'" when a value is read as another type
// than it has (or a binary value does not fit the buffer), "Failed to set data for '<name>'"
// when a write fails, "Failed to get data for '<name>'" when an integer that does not exist is
// read.
class ERegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The store file of HKEY_CURRENT_USER: ConfigDirectory() + "/registry.reg". Read from the
// environment at every call.
std::string RegistryFilePath();

// Access to one key at a time, in the manner of VCL's TRegistry. Every operation goes to the
// file; a TRegistry holds nothing but the root and the path of its open key.
class TRegistry {
public:
    explicit TRegistry(TRegistryRoot root = HKEY_CURRENT_USER) : FRoot(root) {}

    TRegistryRoot RootKey() const { return FRoot; }

    // Opens `key` (a path below the root; backslashes separate the parts, empty parts and a
    // trailing backslash are ignored). With canCreate every missing part of the path is created
    // (this writes the file). Returns false when the key does not exist and may not be created,
    // or when it cannot be created; then no key is open. A failure to create also prints one
    // line on stderr (once per process).
    bool OpenKey(const std::string& key, bool canCreate);
    // Forgets the open key. Nothing is kept open in between anyway.
    void CloseKey();
    bool HasOpenKey() const { return FOpen; }
    // The open key's path as it was given to OpenKey.
    const std::string& CurrentPath() const { return FPath; }

    // Whether `key` exists below the root (a key exists when it or a key below it is stored).
    bool KeyExists(const std::string& key) const;

    // The operations below work on the open key; without one, reads find nothing and writes
    // fail with "Failed to set data for '<name>'". The empty name is the key's default value.
    bool ValueExists(const std::string& name) const;
    // rdUnknown also for a value that does not exist.
    TRegDataType GetDataType(const std::string& name) const;
    // Bytes of data (strings count their terminating zero, as the registry does); -1 when the
    // value does not exist.
    int GetDataSize(const std::string& name) const;

    // A string value; "" when the value does not exist. Another type: "Invalid data type".
    std::string ReadString(const std::string& name) const;
    // A 32-bit integer value. Another type: "Invalid data type"; missing: "Failed to get data".
    int ReadInteger(const std::string& name) const;
    // Copies a binary value into buffer and returns its size; -1 when it does not exist.
    // Another type, or more bytes than `size`: "Invalid data type", and the buffer is untouched.
    int ReadBinaryData(const std::string& name, void* buffer, int size) const;

    // Each write replaces a value of the same name, whatever its type, and keeps the stored
    // spelling of its name. A string is stored up to its first zero character.
    // Failure: "Failed to set data for '<name>'"; the file is then as it was.
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int value);
    void WriteBinaryData(const std::string& name, const void* buffer, int size);
    // Removes a value; returns false when it did not exist. Failure as for the writes.
    bool DeleteValue(const std::string& name);

private:
    TRegistryRoot FRoot;
    bool FOpen = false;
    std::string FPath;
};
