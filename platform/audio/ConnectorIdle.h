// Refreshes a connector's level meters in the user-interface thread's idle time: a timer on the
// event loop, running only while the connector feeds at least one meter and something can change,
// hands the meters the peaks measured since the last refresh (the connector coalesces whatever
// arrived in between). Once nothing is played and the meters have run down, the timer stops
// (the connector rests); the next buffer played starts it again.
//
// Thread: the user-interface thread.
#pragma once

#include "platform/audio/Connector.h"

#include <QObject>
#include <QTimer>

class TConnectorIdle : public QObject {
public:
    // One refresh per played buffer at 44100 Hz (about 21 a second): the meters move as often
    // as new audio reaches the card.
    static constexpr int kIntervalMs = 46;

    explicit TConnectorIdle(TMMConnector& connector, QObject* parent = nullptr);
    ~TConnectorIdle() override;

    bool Active() const { return FTimer.isActive(); }
    // One refresh, as the timer does it (tests call it).
    void Tick();

private:
    void Wake();

    TMMConnector& FConnector;
    QTimer FTimer;
};
