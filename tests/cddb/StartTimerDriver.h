// Plays the user's part while a lookup dialog is modal: instead of waiting for its 2-second start
// timer, runs the timer's handler as soon as the dialog shows (and takes the error pause away, so
// a failing lookup ends at once).
#pragma once

#include "cddb/CddbStore.h"
#include "cddb/Cddb_Form.h"

#include <QApplication>
#include <QTimer>

class TStartTimerDriver {
public:
    TStartTimerDriver() {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto* form = dynamic_cast<TCddbForm*>(QApplication::activeModalWidget());
            if (form && form->isVisible() && form->STimer->isActive()) {
                form->PauseMs = 0;
                ++Started;
                SecondLookupRefused = CddbDialogOpen();
                form->STimerTimer();
            }
        });
        FTimer.start(1);
    }
    int Started = 0;                  // lookups whose start timer this driver ran
    bool SecondLookupRefused = false; // a lookup was reported open while its dialog showed

private:
    QTimer FTimer;
};
