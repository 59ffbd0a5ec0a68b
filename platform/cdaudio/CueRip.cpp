// A ripped disc; see CueRip.h.
#include "platform/cdaudio/CueRip.h"

#include "platform/cdaudio/CdTime.h"
#include "platform/cdaudio/CueSheet.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A cue sheet is a few kilobytes; what lies beyond this is not read.
constexpr size_t kFrameSamples = static_cast<size_t>(kCdSamplesPerFrame) * 2;
// The longest disc the table of contents can address (99:59:74), in sectors.
constexpr int64_t kMaxDiscSectors = 100LL * kCdFramesPerMinute - kCdPregapFrames;

// Lowercases byte by byte through unsigned char, so bytes above 0x7F reach std::tolower as valid
// values; it is used so keywords, types and extensions match in any case.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The words of a line: blank-separated, a quoted word up to its closing quote (or the line's end).
std::vector<std::string> Words(const std::string& line) {
    // Splits a line into words. For example, `FILE "My Disc.wav" WAVE` gives FILE, My Disc.wav and
    // WAVE. A quote inside an unquoted word stays part of that word, and "" gives an empty word.
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsCueBlank(line[at]))
            ++at;
        if (at >= line.size())
            break;
        // Without a closing quote the word runs to the line's end; at then lands one past the end
        // and the loop stops.
        if (line[at] == '"') {
            const size_t close = line.find('"', at + 1);
            const size_t end = close == std::string::npos ? line.size() : close;
            words.push_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
        } else {
            size_t end = at;
            while (end < line.size() && !IsCueBlank(line[end]))
                ++end;
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return words;
}

// The sheet's lines (see ReadCueSheetText).
bool ReadSheet(const std::string& cuePath, std::vector<std::string>& lines) {
    // The lines are split on '\n' only, so a "\r\n" sheet leaves '\r' at each line's end.
    // IsCueBlank counts '\r' as a blank, so Words drops it. A final newline adds no empty line,
    // because start then equals the text's size.
    std::string text;
    if (!ReadCueSheetText(cuePath, text))
        return false;
    lines.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// The type or name of a FILE line says it holds audio to be decoded.
bool IsAudioFileLine(const std::vector<std::string>& words) {
    // words[1] is the file name and words[2] its type. "disc.bin" WAVE is false, "a.flac" WAVE is
    // true, and a FILE line with only "a.wav" is true by its extension.
    if (words.size() < 2)
        return false;
    const std::string extension = Lower(fs::path(words[1]).extension().string());
    // A raw image's name wins over a type written wrongly ("disc.bin" WAVE).
    if (extension == ".bin" || extension == ".img" || extension == ".raw")
        return false;
    if (words.size() >= 3) {
        const std::string type = Lower(words[2]);
        if (type == "wave" || type == "aiff" || type == "flac" || type == "mp3")
            return true;
    }
    return extension == ".wav" || extension == ".flac" || extension == ".aiff" ||
           extension == ".aif";
}

// mm:ss:ff as sectors; -1 when malformed.
int64_t ParseTime(const std::string& text) {
    // Accepts exactly three colon-separated runs of digits. With 75 frames a second, "03:25:10"
    // gives 3*4500 + 25*75 + 10 = 15385. "1:2", "::", "-1:00:00", "" and "1:60:00" all give -1.
    // The 100000 cap on each part keeps the sum far from overflow.
    int64_t parts[3] = {0, 0, 0};
    int part = 0;
    bool digit = false;
    for (char c : text) {
        if (c == ':') {
            if (!digit || ++part > 2)
                return -1;
            digit = false;
        } else if (c >= '0' && c <= '9') {
            parts[part] = parts[part] * 10 + (c - '0');
            if (parts[part] > 100000)
                return -1;
            digit = true;
        } else {
            return -1;
        }
    }
    if (part != 2 || !digit || parts[1] >= 60 || parts[2] >= kCdFramesPerSecond)
        return -1;
    return parts[0] * kCdFramesPerMinute + parts[1] * kCdFramesPerSecond + parts[2];
}

// The reverse of ParseTime: 15385 gives "03:25:10". Minutes are not wrapped, so they can exceed
// 99.
std::string TimeText(int64_t sectors) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld",
                  static_cast<long long>(sectors / kCdFramesPerMinute),
                  static_cast<long long>(sectors / kCdFramesPerSecond % 60),
                  static_cast<long long>(sectors % kCdFramesPerSecond));
    return text;
}

// What a file holds, for a reason why it is refused: "48000 Hz", "24-bit", "mono"...
std::string FormatText(const SF_INFO& info) {
    // Builds the refusal text from the sample format, channels and rate. For example, 24-bit
    // stereo at 48000 Hz gives "24-bit stereo 48000 Hz audio".
    std::string what;
    auto add = [&](const std::string& part) { what += (what.empty() ? "" : " ") + part; };
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        add("8-bit");
        break;
    case SF_FORMAT_PCM_16:
        add("16-bit");
        break;
    case SF_FORMAT_PCM_24:
        add("24-bit");
        break;
    case SF_FORMAT_PCM_32:
        add("32-bit");
        break;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        add("floating-point");
        break;
    default:
        add("lossy or compressed (not PCM)");
        break;
    }
    add(info.channels == 1   ? std::string("mono")
        : info.channels == 2 ? std::string("stereo")
                             : std::to_string(info.channels) + "-channel");
    add(std::to_string(info.samplerate) + " Hz");
    return what + " audio";
}

// Checks only the container bits. Open checks the sample format, channels and rate apart from
// this.
bool AcceptedContainer(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_FLAC:
        return true;
    default:
        return false;
    }
}

} // namespace

// Each file owns its libsndfile handle, closed when the file is destroyed. Next lets sequential
// reads skip the seek.
struct TCueRip::TFile {
    ~TFile() {
        if (Handle)
            sf_close(Handle);
    }
    std::string Path;
    SNDFILE* Handle = nullptr;
    int64_t Samples = 0; // stereo samples (libsndfile's frames)
    int64_t Sectors = 0; // Samples in sectors, the last one padded
    int64_t Next = -1;   // the sample the handle reads next; -1: seek first
};

// True as soon as any FILE line is an audio one, so a sheet that mixes a data file with audio
// files counts as audio.
bool CueNamesAudioFiles(const std::string& cuePath) {
    std::vector<std::string> lines;
    if (!ReadSheet(cuePath, lines))
        return false;
    for (const std::string& line : lines) {
        const std::vector<std::string> words = Words(line);
        if (!words.empty() && Lower(words[0]) == "file" && IsAudioFileLine(words))
            return true;
    }
    return false;
}

// For each start, the decimal digits of its whole seconds are summed; total is the lead-out's
// seconds minus the first start's. For example, one track at 150 (2 s, digit sum 2) with the
// lead-out at 22650 (302 s) gives total 300. The result is 2<<24 | 300<<8 | 1 = 0x02012C01.
uint32_t CueRipCddbId(const TCdToc& toc) {
    uint32_t sum = 0;
    for (int32_t start : toc.Start)
        for (int32_t seconds = start / kCdFramesPerSecond; seconds > 0; seconds /= 10)
            sum += static_cast<uint32_t>(seconds % 10);
    const uint32_t total = toc.Start.empty()
                               ? 0
                               : static_cast<uint32_t>(toc.LeadOut / kCdFramesPerSecond -
                                                       toc.Start[0] / kCdFramesPerSecond);
    return (sum % 0xFF) << 24 | total << 8 | static_cast<uint32_t>(toc.Count());
}

TCueRip::~TCueRip() = default;

std::unique_ptr<TCueRip> TCueRip::Open(const std::string& cuePath, std::string& error,
                                       std::string* note) {
    if (note)
        note->clear();
    const std::string prefix = "cannot open " + cuePath + ": ";
    std::vector<std::string> lines;
    // errno is cleared first, so a failed read reports its own errno, or EIO when it set none.
    errno = 0;
    if (!ReadSheet(cuePath, lines)) {
        error = prefix + std::strerror(errno ? errno : EIO);
        return nullptr;
    }

    // First the sheet's words: its files, and each track's indexes in its file.
    struct TTrack {
        int Number = 0;
        int Line = 0;
        int64_t Pregap = 0;
        int File = -1;       // the file of INDEX 01
        int64_t Index1 = -1; // INDEX 01 in that file, sectors
    };
    std::unique_ptr<TCueRip> rip(new TCueRip);
    std::vector<TTrack> tracks;
    // Each FILE starts at -1, so indexes must not fall within one file, across all its tracks.
    std::vector<int64_t> fileLastIndex; // per file: the latest index seen in it
    std::string discId;
    const fs::path folder = fs::path(cuePath).parent_path();
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string where = prefix + "line " + std::to_string(n + 1) + ": ";
        const std::vector<std::string> words = Words(lines[n]);
        if (words.empty())
            continue;
        const std::string keyword = Lower(words[0]);
        if (keyword == "file") {
            if (words.size() < 2 || words[1].empty()) {
                error = where + "a FILE line names no file";
                return nullptr;
            }
            // Only beside the sheet: the last part of whatever path the sheet writes.
            std::string name = words[1];
            // Backslashes become slashes before the last part is taken, so "C:\rips\a.wav" becomes
            // "a.wav". A name ending in a separator has no last part and is refused.
            std::replace(name.begin(), name.end(), '\\', '/');
            name = fs::path(name).filename().string();
            if (name.empty() || name == "." || name == "..") {
                error = where + "a FILE line names no file";
                return nullptr;
            }
            // A disc has at most 99 tracks, and a rip no more files than that.
            if (rip->FFiles.size() >= 99) {
                error = prefix + "more than 99 files";
                return nullptr;
            }
            auto file = std::make_unique<TFile>();
            file->Path = (folder / name).string();
            rip->FFiles.push_back(std::move(file));
            fileLastIndex.push_back(-1);
        } else if (keyword == "track") {
            if (rip->FFiles.empty()) {
                error = where + "a TRACK before any FILE";
                return nullptr;
            }
            if (tracks.size() >= 99) {
                error = prefix + "more than 99 tracks";
                return nullptr;
            }
            // A TRACK without a type is taken as audio; any type other than AUDIO, such as
            // MODE1/2352, is refused.
            if (words.size() >= 3 && Lower(words[2]) != "audio") {
                error = where + "track " + CuePrintable(words[1]) + " is a data track (" +
                        CuePrintable(words[2]) + "), which an audio file cannot hold";
                return nullptr;
            }
            TTrack track;
            track.Number = static_cast<int>(tracks.size()) + 1;
            track.Line = static_cast<int>(n) + 1;
            tracks.push_back(track);
        } else if (keyword == "index" || keyword == "pregap") {
            if (tracks.empty()) {
                error = where + "an " + CuePrintable(words[0]) + " line before any TRACK";
                return nullptr;
            }
            const bool isIndex = keyword == "index";
            // INDEX carries its time in the third word and PREGAP in the second. A missing word
            // becomes "", which ParseTime refuses as malformed.
            const std::string timeWord =
                words.size() > (isIndex ? 2u : 1u) ? words[isIndex ? 2 : 1] : std::string();
            const int64_t time = ParseTime(timeWord);
            if (time < 0) {
                error = where + "malformed time \"" + CuePrintable(timeWord) + "\"";
                return nullptr;
            }
            TTrack& track = tracks.back();
            // PREGAP belongs to the latest TRACK wherever it appears within it, and a second one
            // replaces the first.
            if (!isIndex) {
                track.Pregap = time;
                continue;
            }
            // An index always refers to the latest FILE, even when that FILE came after the TRACK
            // line.
            const int file = static_cast<int>(rip->FFiles.size()) - 1;
            int64_t& last = fileLastIndex[static_cast<size_t>(file)];
            // Equal times pass, so two indexes may share a sector; the start check further down
            // refuses two tracks that start there.
            if (time < last) {
                error = where + "an index before the one in front of it";
                return nullptr;
            }
            last = time;
            // Only the spellings "01" and "1" mark INDEX 01. Another index, such as 00, only takes
            // part in the rising-order check, and a second INDEX 01 replaces the first.
            if (words[1] == "01" || words[1] == "1") {
                track.File = file;
                track.Index1 = time;
            }
        } else if (keyword == "rem" && words.size() >= 3 && Lower(words[1]) == "discid") {
            // Lowercased so it compares with the lowercase hex of %08x.
            discId = Lower(words[2]);
        }
    }
    if (tracks.empty()) {
        error = prefix + "no tracks";
        return nullptr;
    }
    for (const TTrack& track : tracks)
        if (track.File < 0) {
            error = prefix + "line " + std::to_string(track.Line) + ": track " +
                    std::to_string(track.Number) + " has no INDEX 01";
            return nullptr;
        }

    // The files: there, audio libsndfile reads, the format of a disc, and whole to their end.
    for (const std::unique_ptr<TFile>& file : rip->FFiles) {
        const std::string name = CuePrintable(file->Path);
        std::error_code ec;
        if (!fs::exists(file->Path, ec)) {
            error = prefix + "its audio file " + name + " is missing";
            return nullptr;
        }
        if (fs::is_directory(file->Path, ec)) {
            error = prefix + "its audio file " + name + " is a folder";
            return nullptr;
        }
        SF_INFO info{};
        file->Handle = sf_open(file->Path.c_str(), SFM_READ, &info);
        if (!file->Handle) {
            error = prefix + name + " is not audio that can be decoded (" +
                    CuePrintable(sf_strerror(nullptr)) + ")";
            return nullptr;
        }
        if (!AcceptedContainer(info.format) ||
            (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16 || info.channels != 2 ||
            info.samplerate != 44100) {
            error = prefix + name + " is " + FormatText(info) +
                    (AcceptedContainer(info.format) ? ""
                                                    : " in a format other than WAV, FLAC or AIFF") +
                    "; a disc holds 16-bit stereo 44100 Hz";
            return nullptr;
        }
        // libsndfile gives the largest count for a FLAC stream that does not say its length.
        if (info.frames <= 0 || info.frames > kMaxDiscSectors * kCdSamplesPerFrame) {
            error = prefix + name +
                    (info.frames <= 0              ? " holds no audio"
                     : info.frames == SF_COUNT_MAX ? " does not say how long it is"
                                                   : " is longer than a disc");
            return nullptr;
        }
        file->Samples = info.frames;
        // Rounds up: 588*10 + 1 samples give 11 sectors, the last one padded.
        file->Sectors = (info.frames + kCdSamplesPerFrame - 1) / kCdSamplesPerFrame;
        // A truncated or damaged end shows when the last samples are decoded (libsndfile takes
        // a FLAC file's length from its header).
        const int64_t tail = std::min<int64_t>(file->Samples, kCdSamplesPerFrame * 4);
        std::vector<short> samples(static_cast<size_t>(tail) * 2);
        if (sf_seek(file->Handle, file->Samples - tail, SEEK_SET) < 0 ||
            sf_readf_short(file->Handle, samples.data(), tail) != tail) {
            error = prefix + name + " is truncated or damaged: its audio ends before the " +
                    TimeText(file->Sectors) + " its header gives";
            return nullptr;
        }
    }

    // The disc: the files one after another, each track's PREGAP silence put in before it.
    std::vector<int64_t> fileStart(rip->FFiles.size(), 0); // disc sector of each file's start
    // Per file, the (INDEX 01, PREGAP length) pairs in track order. Because indexes rise within a
    // file, these pairs are sorted by position.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> gaps(rip->FFiles.size());
    for (const TTrack& track : tracks) {
        const TFile& file = *rip->FFiles[static_cast<size_t>(track.File)];
        // Index1 must lie inside its file. This also guarantees that every file segment built
        // below has a length above zero.
        if (track.Index1 >= file.Sectors) {
            error = prefix + "line " + std::to_string(track.Line) + ": track " +
                    std::to_string(track.Number) + " starts at " + TimeText(track.Index1) + " in " +
                    CuePrintable(file.Path) + ", after its end (" + TimeText(file.Sectors) + ")";
            return nullptr;
        }
        if (track.Pregap > 0)
            gaps[static_cast<size_t>(track.File)].emplace_back(track.Index1, track.Pregap);
    }
    // Lays the disc out. For example, one 1000-sector file whose track 2 has INDEX 01 at 400 and
    // PREGAP 150 gives these segments: file sectors 0-399 at disc 0, silence at 400-549, and file
    // sectors from 400 at disc 550. The disc is then 1150 sectors. Starts rise strictly, which
    // Read's binary search needs.
    int64_t disc = 0;
    for (size_t f = 0; f < rip->FFiles.size(); ++f) {
        fileStart[f] = disc;
        int64_t fileSector = 0;
        for (const auto& [at, length] : gaps[f]) {
            // A gap at the file's start, or two gaps at one spot, adds no empty file segment.
            if (at > fileSector)
                rip->FSegments.push_back({disc, at - fileSector, static_cast<int>(f), fileSector});
            disc += at - fileSector;
            rip->FSegments.push_back({disc, length, -1, 0});
            disc += length;
            fileSector = at;
        }
        const int64_t rest = rip->FFiles[f]->Sectors - fileSector;
        rip->FSegments.push_back({disc, rest, static_cast<int>(f), fileSector});
        disc += rest;
    }
    if (disc > kMaxDiscSectors) {
        error = prefix + "its files are longer than a disc";
        return nullptr;
    }
    // A track's start: its file's start, the PREGAP silence put in before it and its INDEX 01.
    for (const TTrack& track : tracks) {
        const size_t f = static_cast<size_t>(track.File);
        int64_t start = fileStart[f] + track.Index1;
        // The `<=` includes the track's own PREGAP, so the track starts after its silence. In the
        // example, track 2 starts at 0 + 400 + 150 = 550, which is address 700.
        for (const auto& [at, length] : gaps[f])
            if (at <= track.Index1)
                start += length;
        const int32_t address = static_cast<int32_t>(start + kCdPregapFrames);
        // Start addresses must rise strictly, as ReadCdioToc also requires.
        if (!rip->FToc.Start.empty() && address <= rip->FToc.Start.back()) {
            error = prefix + "line " + std::to_string(track.Line) + ": track " +
                    std::to_string(track.Number) + " does not start after track " +
                    std::to_string(track.Number - 1);
            return nullptr;
        }
        rip->FToc.Start.push_back(address);
        rip->FToc.Audio.push_back(true);
    }
    // In the example, the lead-out is 1150 + 150 = 1300.
    rip->FToc.LeadOut = static_cast<int32_t>(disc + kCdPregapFrames);
    rip->FToc.Text = ReadCueCdText(cuePath);

    // Compared only when the caller asked for a note and the sheet gave a REM DISCID.
    if (!discId.empty() && note) {
        char id[16];
        std::snprintf(id, sizeof id, "%08x", CueRipCddbId(rip->FToc));
        if (discId != id)
            *note = cuePath + ": the sheet's REM DISCID " + CuePrintable(discId) +
                    " differs from the disc's CDDB identifier " + id +
                    " (the files do not hold the disc the sheet was written for)";
    }
    return rip;
}

bool TCueRip::ReadFileSector(int index, int64_t sector, int16_t* frame) {
    TFile& file = *FFiles[static_cast<size_t>(index)];
    // first is the file's sample index. The last sector reads fewer samples, and the rest of its
    // frame keeps the zeros Read wrote.
    const int64_t first = sector * kCdSamplesPerFrame;
    const int64_t count = std::min<int64_t>(kCdSamplesPerFrame, file.Samples - first);
    // A sector wholly past the samples is reported as read, leaving the frame as Read zeroed it.
    if (count <= 0)
        return true; // the padding of the last sector
    // A decoder that met a damaged frame cannot seek any more: the file is opened anew, so that
    // only the damaged frames are lost.
    auto fail = [&] {
        file.Next = -1;
        if (file.Handle)
            sf_close(file.Handle);
        SF_INFO info{};
        file.Handle = sf_open(file.Path.c_str(), SFM_READ, &info);
        // A file replaced meanwhile by one of another kind is not read.
        if (file.Handle && (info.channels != 2 || info.frames != file.Samples)) {
            sf_close(file.Handle);
            file.Handle = nullptr;
        }
        // The whole frame is zeroed, including any part a short read filled.
        std::fill(frame, frame + kFrameSamples, int16_t{0});
        return false;
    };
    if (!file.Handle)
        return fail();
    // The seek is skipped when the previous read ended exactly at first.
    if (file.Next != first && sf_seek(file.Handle, first, SEEK_SET) != first)
        return fail();
    if (sf_readf_short(file.Handle, frame, count) != count)
        return fail();
    file.Next = first + count;
    return true;
}

void TCueRip::Read(int32_t first, int count, int16_t* out, bool* bad) {
    // Every frame is silenced first. A negative count reads nothing and writes nothing.
    std::fill(out, out + kFrameSamples * static_cast<size_t>(std::max(count, 0)), int16_t{0});
    for (int i = 0; i < count; ++i) {
        bad[i] = false;
        // Address 150 is the disc's sector 0, so addresses below 150 give negative sectors.
        const int64_t sector = static_cast<int64_t>(first) + i - kCdPregapFrames;
        auto it =
            std::upper_bound(FSegments.begin(), FSegments.end(), sector,
                             [](int64_t s, const TSegment& segment) { return s < segment.Start; });
        // No segment starts at or before the sector, so it lies before the disc and stays silent.
        if (it == FSegments.begin())
            continue;
        const TSegment& segment = *(it - 1);
        // Past the found segment's end means past the disc's end; File < 0 is PREGAP silence.
        if (sector >= segment.Start + segment.Length || segment.File < 0)
            continue;
        bad[i] = !ReadFileSector(segment.File, segment.FileSector + (sector - segment.Start),
                                 out + kFrameSamples * static_cast<size_t>(i));
    }
}
