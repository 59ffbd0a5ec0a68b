// Plays the user's part at the chooser of inexact matches while a lookup dialog is modal.
#pragma once

#include "cddb/mi.h"

#include <QApplication>
#include <QTimer>

#include <functional>

// Runs on every tick of a short timer while a dialog is modal: hands the chooser, once it
// shows, to the test.
class TChooserDriver {
public:
    explicit TChooserDriver(std::function<void(TForm2&)> act) : FAct(std::move(act)) {
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (auto* form2 = dynamic_cast<TForm2*>(chooser); form2 && form2->isVisible()) {
                FTimer.stop();
                Seen = true;
                FAct(*form2);
            }
        });
        FTimer.start();
    }
    bool Seen = false;

private:
    std::function<void(TForm2&)> FAct;
    QTimer FTimer;
};
