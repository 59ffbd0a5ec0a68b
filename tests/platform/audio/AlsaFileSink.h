// A sound card for the tests, on machines without one: a private ALSA configuration whose
// default device writes everything played on it to a raw file (16-bit little-endian samples,
// interleaved) and whose capture side is ALSA's null device. It must be installed before the
// process first asks ALSA for anything.
#pragma once

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

class TAlsaFileSink {
public:
    TAlsaFileSink() {
        FFile = FDir.filePath(QStringLiteral("played.raw")).toStdString();
        const std::string config = FDir.filePath(QStringLiteral("asound.conf")).toStdString();
        std::ofstream out(config);
        out << "</usr/share/alsa/alsa.conf>\n"
               "pcm.!default {\n"
               "    type asym\n"
               "    playback.pcm { type file slave.pcm \"null\" file \""
            << FFile
            << "\" format \"raw\" }\n"
               "    capture.pcm \"null\"\n"
               "}\n";
        out.close();
        ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    }
    ~TAlsaFileSink() { ::unsetenv("ALSA_CONFIG_PATH"); }

    const std::string& Path() const { return FFile; }

    // The device starts its file afresh whenever it is opened: takes what the last opening
    // played into the record. Call once the device is closed.
    void Collect() {
        const std::vector<int16_t> last = Read();
        FCollected.insert(FCollected.end(), last.begin(), last.end());
        std::remove(FFile.c_str());
    }

    // Everything played so far, as interleaved samples.
    std::vector<int16_t> Played() const {
        std::vector<int16_t> all = FCollected;
        const std::vector<int16_t> last = Read();
        all.insert(all.end(), last.begin(), last.end());
        return all;
    }

private:
    std::vector<int16_t> Read() const {
        std::ifstream in(FFile, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                              (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        return samples;
    }

    QTemporaryDir FDir;
    std::string FFile;
    std::vector<int16_t> FCollected;
};
