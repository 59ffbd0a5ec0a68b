#include "platform/audio/InternalCard.h"

#include "platform/audio/CdDirectPath.h"
#include "platform/audio/Devices.h"

namespace {

// The program's card, once made: only its mute switch drives the program's direct path.
TInternalCard* programCard = nullptr;

} // namespace

TCdDirectPath& ProgramCdDirectPath() {
    // Made after the CD line (its constructor asks for it), so it ends before the line does.
    static TCdDirectPath path(CdLine(), DefaultPcmName);
    return path;
}

TInternalCard& InternalCard() {
    static TInternalCard card;
    // The card starts with its CD line audible, as a sound card does.
    static const bool wired = [] {
        programCard = &card;
        ProgramCdDirectPath().SetRunning(!card.CdPlaybackMuted());
        return true;
    }();
    (void)wired;
    return card;
}

void TInternalCard::SetCdPlaybackMuted(bool muted) {
    FMuted.store(muted, std::memory_order_relaxed);
    if (this == programCard)
        ProgramCdDirectPath().SetRunning(!muted);
}
