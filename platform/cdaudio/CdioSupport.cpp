#include "platform/cdaudio/CdioSupport.h"

#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

// libcdio's notes, warnings and errors since BeginCdioCall on this thread.
thread_local std::vector<std::string> gMessages;

void CdioLog(cdio_log_level_t level, const char message[]) {
    if (level >= CDIO_LOG_INFO && message && gMessages.size() < 32)
        gMessages.emplace_back(message);
}

} // namespace

void BeginCdioCall() {
    static std::once_flag once;
    std::call_once(once, [] {
        cdio_log_set_handler(CdioLog);
        cdio_loglevel_default = CDIO_LOG_INFO; // a cue sheet's syntax errors are notes
    });
    gMessages.clear();
}

std::string LastCdioMessage() {
    // Opening an image tries every image driver in turn: the NRG driver's complaint about a cue
    // sheet says nothing, and "init failed" only repeats what the message before it said.
    std::string text;
    int kept = 0;
    for (const std::string& message : gMessages) {
        if (message.find("NRG") != std::string::npos || message == "init failed" || kept == 2)
            continue;
        if (!text.empty())
            text += ' ';
        text += message;
        ++kept;
    }
    if (text.empty() && !gMessages.empty())
        text = gMessages.back();
    // One printable line.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    while (!text.empty() && (text.back() == '?' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool ReadCdioToc(CdIo_t* cdio, TCdToc& toc, std::string& error) {
    toc = TCdToc();
    track_t first = cdio_get_first_track_num(cdio);
    track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) {
        error = "no tracks on the disc";
        return false;
    }
    if (count > 99) {
        error = "more than 99 tracks";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        track_t track = static_cast<track_t>(first + i);
        lsn_t lsn = cdio_get_track_lsn(cdio, track);
        if (lsn == CDIO_INVALID_LSN || lsn < 0) {
            error = "track " + std::to_string(i + 1) + " has no start address";
            return false;
        }
        int32_t address = lsn + kCdPregapFrames;
        if (!toc.Start.empty() && address <= toc.Start.back()) {
            error = "track " + std::to_string(i + 1) + " does not start after track " +
                    std::to_string(i);
            return false;
        }
        toc.Start.push_back(address);
        toc.Audio.push_back(cdio_get_track_format(cdio, track) == TRACK_FORMAT_AUDIO);
    }
    lsn_t leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (leadOut == CDIO_INVALID_LSN || leadOut + kCdPregapFrames <= toc.Start.back()) {
        error = "the data ends before the last track (" + std::to_string(count) + ") starts";
        return false;
    }
    toc.LeadOut = leadOut + kCdPregapFrames;
    // The disc's CD-Text, when it has any (libcdio gives it as UTF-8 where it can convert it).
    if (cdtext_t* text = cdio_get_cdtext(cdio)) {
        auto field = [&](cdtext_field_t key, track_t track) {
            const char* value = cdtext_get_const(text, key, track);
            return value ? CdTextToUtf8(value) : std::string();
        };
        toc.Text.Performer = field(CDTEXT_FIELD_PERFORMER, 0);
        toc.Text.Title = field(CDTEXT_FIELD_TITLE, 0);
        for (int i = 0; i < count; ++i)
            toc.Text.Tracks.push_back(field(CDTEXT_FIELD_TITLE, static_cast<track_t>(first + i)));
    }
    return true;
}

namespace {

// True when dataFile is the "name.bin" beside "name.cue" that libcdio reads by itself.
bool IsLibcdioGuess(const std::string& cuePath, const std::string& dataFile) {
    std::filesystem::path guess(cuePath);
    guess.replace_extension(".bin");
    std::error_code ec;
    return std::filesystem::equivalent(dataFile, guess, ec);
}

} // namespace

TCdioHandle OpenDiscImage(const std::string& path, TCdToc& toc, std::string& error,
                          std::unique_ptr<TCueLinks>* links) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        error = "cannot open " + path + ": no such file or device";
        return nullptr;
    }
    if (std::filesystem::is_directory(path, ec)) {
        error = "cannot open " + path + ": it is a folder, not a disc image";
        return nullptr;
    }
    // A cue sheet's data file is the one its FILE line names; libcdio would take "name.bin"
    // instead, so another name is reached through a pair of links.
    std::unique_ptr<TCueLinks> made;
    std::string openPath = path;
    if (IsCueSheetPath(path)) {
        std::string dataFile;
        if (!FindCueDataFile(path, dataFile, error))
            return nullptr;
        const bool clean = CueSheetNeedsCleanCopy(path);
        if (clean && dataFile.empty()) {
            std::filesystem::path guess(path);
            dataFile = guess.replace_extension(".bin").string();
        }
        if (clean || (!dataFile.empty() && !IsLibcdioGuess(path, dataFile))) {
            made = TCueLinks::Make(path, dataFile, error, clean);
            if (!made)
                return nullptr;
            openPath = made->CuePath();
        }
    }
    BeginCdioCall();
    TCdioHandle cdio(cdio_open(openPath.c_str(), DRIVER_UNKNOWN));
    if (!cdio) {
        std::string why = LastCdioMessage();
        if (made)
            why = made->RealNames(why);
        error = "cannot open " + path + ": not a CD drive or a disc image libcdio can read" +
                (why.empty() ? "" : " (" + why + ")");
        return nullptr;
    }
    std::string why;
    if (!ReadCdioToc(cdio.get(), toc, why)) {
        error = "damaged disc image " + path + ": " + why;
        return nullptr;
    }
    // A cue sheet's text is read from the sheet itself, whatever its encoding.
    if (IsCueSheetPath(path))
        toc.Text = ReadCueCdText(path);
    if (links)
        *links = std::move(made);
    return cdio;
}

bool IsCdDeviceNode(const std::string& path) {
    BeginCdioCall();
    return cdio_is_device(path.c_str(), DRIVER_DEVICE);
}

void ProbeCdDevice(const std::string& path, TCdioHandle& cdio, int door, bool knownToc,
                   bool& trayOpen, std::shared_ptr<const TCdToc>& toc, bool& kept) {
    BeginCdioCall();
    trayOpen = false;
    kept = false;
    toc.reset();
    if (door == 1) {
        cdio.reset();
        cdio_eject_media_drive(path.c_str());
        knownToc = false;
    } else if (door == 2) {
        cdio.reset();
        driver_id_t driver = DRIVER_DEVICE;
        cdio_close_tray(path.c_str(), &driver);
        knownToc = false;
    }
    if (!cdio)
        cdio.reset(cdio_open(path.c_str(), DRIVER_DEVICE));
    if (!cdio)
        return;
    trayOpen = mmc_get_tray_status(cdio.get()) == 1;
    if (trayOpen)
        return;
    if (knownToc && cdio_get_media_changed(cdio.get()) != 1) {
        kept = true;
        return;
    }
    // libcdio keeps a table of contents once read: a fresh handle reads it anew.
    cdio.reset(cdio_open(path.c_str(), DRIVER_DEVICE));
    TCdToc read;
    std::string why;
    if (cdio && ReadCdioToc(cdio.get(), read, why))
        toc = std::make_shared<const TCdToc>(std::move(read));
}
