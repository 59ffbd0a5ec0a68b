// Plays the user's part at the chooser of inexact matches while a lookup dialog is modal.
#pragma once

#include "cddb/mi.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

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

// The lines the chooser lists, in order.
inline std::vector<std::string> ChooserLines(const TForm2& chooser) {
    std::vector<std::string> lines;
    for (int i = 0; i < chooser.ListBox1->count(); ++i)
        lines.push_back(chooser.ListBox1->item(i)->text().toStdString());
    return lines;
}

// Takes line row as the user does: a click on it, then a double click.
inline void DoubleClickLine(TForm2& chooser, int row) {
    QListWidget* list = chooser.ListBox1;
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}
