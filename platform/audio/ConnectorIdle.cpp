#include "platform/audio/ConnectorIdle.h"

TConnectorIdle::TConnectorIdle(TMMConnector& connector, QObject* parent)
    : QObject(parent), FConnector(connector) {
    FTimer.setInterval(kIntervalMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FConnector.OnIdleNeeded = [this] { Wake(); };
    Wake();
}

TConnectorIdle::~TConnectorIdle() {
    FConnector.OnIdleNeeded = nullptr;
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
    FConnector.Refresh();
}
