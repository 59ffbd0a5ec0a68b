#include "cddb/DiscToc.h"

#include "discinfo/MMCDInfo.h"
#include "platform/cdaudio/CDAudio.h"

#include <QElapsedTimer>
#include <QThread>

#include <iostream>

TCdToc ReadDiscToc(TCDAudio& player) {
    TTimeFormatScope msf(player, tfMSF);
    TCdToc toc;
    // The track count is asked again at every step, as the identifier's definition reads it.
    for (int i = 1; i <= player.Tracks(); ++i) {
        const auto start = static_cast<int32_t>(MSFFrames(player.TrackPosition(i)));
        toc.Start.push_back(start);
        toc.Audio.push_back(player.TrackType(i) == ttAudio);
        if (i >= player.Tracks())
            toc.LeadOut = start + static_cast<int32_t>(MSFFrames(player.TrackLength(i))) + 1;
    }
    return toc;
}

std::string CddbDiscId(TCDAudio& player, std::vector<std::string>& list, int& discSeconds) {
    return CddbDiscId(ReadDiscToc(player), list, discSeconds);
}

std::string BuildQueryArgs(TCDAudio& player) {
    return BuildQueryArgs(ReadDiscToc(player));
}

std::optional<TCdToc> ReadDriveToc(const std::string& drive, std::ostream& err, int waitMs) {
    const TCdSource source = ChooseCdSource(drive, false);
    if (source.Path.empty()) {
        err << "sonmira: no CD drive and no demo disc found\n";
        return std::nullopt;
    }
    TCDAudio player;
    player.SetSource(source);
    try {
        player.Open();
    } catch (const EMCIDeviceError& e) {
        // The device has written this reason to stderr itself; one line is enough there.
        if (&err != &std::cerr)
            err << "sonmira: " << e.what() << "\n";
        return std::nullopt;
    }
    // A drive reads its disc on its own thread after opening; an image is known at once.
    QElapsedTimer waited;
    waited.start();
    while (!player.MediaPresent() && player.Mode() != mpOpen && waited.elapsed() < waitMs)
        QThread::msleep(20);
    if (!player.MediaPresent() || player.TrackType(1) != ttAudio || player.Tracks() < 1) {
        err << "sonmira: no audio disc in " << source.Path << "\n";
        return std::nullopt;
    }
    return ReadDiscToc(player);
}

int RunDiscIdCommand(const std::string& drive, std::ostream& out, std::ostream& err, int waitMs) {
    const std::optional<TCdToc> toc = ReadDriveToc(drive, err, waitMs);
    if (!toc)
        return 1;
    out << BuildQueryArgs(*toc) << "\n";
    return 0;
}
