// The settings store (REGEDIT4 text): any file contents, then the reads the program does, a
// write and a read back. A file that parses must keep what the write put there; one that does
// not is put aside and never overwritten.
#include "FuzzSupport.h"
#include "platform/Registry.h"

#include <cstdlib>
#include <filesystem>

namespace {

const char* const kKey = "Software\\Orvane Inc.\\SMR\\Std 1.0";

void ReadAll(TRegistry& reg) {
    // Every read parses the whole file: a few reads of each kind cover the reader.
    for (const char* name : {"EqPreset", ""}) {
        try {
            reg.ReadString(name);
        } catch (const ERegistryError&) {
        }
        try {
            reg.ReadInteger(name);
        } catch (const ERegistryError&) {
        }
        try {
            unsigned char buffer[16];
            reg.ReadBinaryData(name, buffer, sizeof buffer);
        } catch (const ERegistryError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = ScratchFolder() + "/config/sonmira";
    const std::string path = RegistryFilePath();
    std::filesystem::remove(path + ".broken");
    WriteBytes(path, AsText(data, size));

    TRegistry reg;
    reg.KeyExists(kKey);
    if (reg.OpenKey(kKey, false))
        ReadAll(reg);
    // A key named by the file itself: the first bracketed line, if any.
    const std::string_view text = AsText(data, size);
    const size_t open = text.find('['), close = text.find(']', open == text.npos ? 0 : open);
    if (open != text.npos && close != text.npos && close - open < 300) {
        std::string key(text.substr(open + 1, close - open - 1));
        if (key.rfind("HKEY_CURRENT_USER\\", 0) == 0 && reg.OpenKey(key.substr(18), false))
            ReadAll(reg);
    }

    const bool kept = std::filesystem::exists(path);
    if (!reg.OpenKey(kKey, true))
        return 0;
    try {
        reg.WriteString("FuzzValue", "text \"quoted\" \\ back");
        const unsigned char bytes[3] = {0, 0xff, 7};
        reg.WriteBinaryData("FuzzBytes", bytes, 3);
    } catch (const ERegistryError&) {
        return 0;
    }
    unsigned char back[3] = {};
    if (reg.ReadString("FuzzValue") != "text \"quoted\" \\ back" ||
        reg.ReadBinaryData("FuzzBytes", back, 3) != 3 || back[1] != 0xff)
        std::abort(); // a write that does not read back
    // A file that could not be parsed was put aside, never written over.
    if (kept && !std::filesystem::exists(path + ".broken") &&
        ReadBytes(path).find("FuzzValue") == std::string::npos)
        std::abort();
    return 0;
}
