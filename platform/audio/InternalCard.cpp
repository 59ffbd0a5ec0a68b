#include "platform/audio/InternalCard.h"

void TInternalCard::SetCdPlaybackMuted(bool muted) {
    FMuted.store(muted, std::memory_order_relaxed);
}

TInternalCard& InternalCard() {
    static TInternalCard card;
    return card;
}
