/*
 * Drives the connector's Refresh from a QTimer on this object's thread. The connector's callbacks
 * start the timer, and a wake from the playback thread is queued onto this thread. Tick stops the
 * timer once idle work is no longer needed or the connector agrees to rest. The destructor clears
 * both callbacks, so the connector never calls a destroyed object.
 */
#include "platform/audio/ConnectorIdle.h"

TConnectorIdle::TConnectorIdle(TMMConnector& connector, QObject* parent)
    : QObject(parent), FConnector(connector) {
    FTimer.setInterval(kIntervalMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FConnector.OnIdleNeeded = [this] { Wake(); };
    // From the playback thread: the refresh resumes on this thread.
    FConnector.OnPlayedWhileResting = [this] {
        QMetaObject::invokeMethod(
            this, [this] { Wake(); }, Qt::QueuedConnection);
    };
    Wake();
}

TConnectorIdle::~TConnectorIdle() {
    FConnector.OnIdleNeeded = nullptr;
    FConnector.OnPlayedWhileResting = nullptr;
}

void TConnectorIdle::Wake() {
    if (FConnector.NeedsIdle() && !FTimer.isActive())
        FTimer.start();
}

void TConnectorIdle::Tick() {
    if (!FConnector.NeedsIdle()) {
        FTimer.stop();
        return;
    }
    if (!FConnector.Refresh() && FConnector.Rest())
        FTimer.stop();
}
