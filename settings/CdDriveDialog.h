// The "CD drive" dialog that "CD-ROM Properties" opens: where the CD device takes its disc from.
// It lists the CD drives libcdio finds (device node, vendor and model), disc image files (a
// ripped disc's cue sheet among them, checked as an image is), and "Automatic" (the first CD
// drive found, else the demo disc); the source the device uses now is marked "(in use)". OK stores
// the chosen source as the "CdSource" setting, which the program reads at its next start (the
// device opens its source at start-up, or when a later start hands the player a disc); Cancel
// stores nothing. A --drive on the command line
// still wins for its run.
//
// Thread: the user-interface thread. Listing the drives asks each one what it is, which does
// not wait for a disc.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QDialogButtonBox;

class TCdDriveDialog : public QDialog {
    Q_OBJECT
public:
    // The dialog owned by owner (modal to it once opened); sourceInUse is the path the CD device
    // was given at start-up ("" when none).
    TCdDriveDialog(QWidget* owner, const std::string& sourceInUse);

    QLabel* Label1;
    QListWidget* Sources; // one entry per source; the entry's path is in Qt::UserRole
    QPushButton* ImageBtn;
    QLabel* Note;
    QDialogButtonBox* Buttons;

    // Asks for a disc image file; returns its path, or "" when the user gave none. A file
    // dialog unless replaced (tests answer it themselves).
    std::function<QString(QWidget* parent)> ChooseImageFile;

    // The source of the selected entry: a path, or "" for "Automatic" and for no selection.
    std::string SelectedSource() const;
    // The entry for path ("" is "Automatic"), or null.
    QListWidgetItem* EntryFor(const std::string& path) const;

    // "Disc image...": a file that the digital drive can play is added (once) and selected;
    // anything else is refused with a message naming the file and why.
    void ImageBtnClick();
    // OK: stores the selected source when it differs from the stored one, then closes. A
    // failed write is reported and the dialog stays open with the choice.
    void accept() override;

private:
    QListWidgetItem* AddEntry(const std::string& path, const QString& text);

    std::string FInUse;
};
