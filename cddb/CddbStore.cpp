#include "cddb/CddbStore.h"

#include "cddb/DiscToc.h"
#include "discinfo/MMCDInfo.h"

#include <QPointer>

namespace {

QPointer<TCddbForm> OpenDialog;

std::string DefaultTrackTitle(size_t index) {
    return "Track " + std::to_string(index + 1);
}

} // namespace

bool StoreCddbResult(const TCddbResult& result, TMMCDInfo& info) {
    if (!result.Complete)
        return false;
    const std::string oldArtist = info.Artist(), oldTitle = info.Title();
    const std::vector<std::string> oldTitles = info.TrackTitles();
    const std::string oldRelease = info.ReleaseId;

    std::string artist, title;
    if (result.Artist && result.Title) {
        artist = *result.Artist + " ";
        title = " " + *result.Title;
    } else {
        SplitDiscTitle(result.DiscTitle, artist, title);
    }
    std::vector<std::string> titles = oldTitles;
    for (size_t i = 0; i < result.Titles.size(); ++i) {
        if (!result.Titles[i])
            continue;
        while (titles.size() <= i)
            titles.push_back(DefaultTrackTitle(titles.size()));
        titles[i] = *result.Titles[i];
    }
    info.SetArtist(artist);
    info.SetTitle(title);
    info.SetTrackTitles(titles);
    info.ReleaseId = result.ReleaseId;
    try {
        info.SaveDiscInfo();
    } catch (...) {
        info.SetArtist(oldArtist);
        info.SetTitle(oldTitle);
        info.SetTrackTitles(oldTitles);
        info.ReleaseId = oldRelease;
        throw;
    }
    return true;
}

bool CddbDialogOpen() {
    return !OpenDialog.isNull();
}

bool RunCddbLookup(QWidget* owner, TCDAudio& player, TMMCDInfo& info) {
    if (CddbDialogOpen())
        return false;
    TCddbForm dialog(ReadDiscToc(player), owner);
    const std::string discKey = info.DiscKey;
    OpenDialog = &dialog;
    const bool ok = dialog.exec() == QDialog::Accepted;
    OpenDialog = nullptr;
    // The drive goes on while the dialog is up: when the tray opened or another disc went in,
    // the answer is about a disc that is no longer there and must not go into the new one's
    // entry.
    if (info.DiscKey != discKey)
        return false;
    return ok && StoreCddbResult(dialog.Result(), info);
}
