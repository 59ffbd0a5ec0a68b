// The chooser among inexact matches: a small modal dialog listing the match lines a CDDB server
// sent, from which the user picks the entry to download (double click) or cancels (Escape).
// User-interface thread only.
#pragma once

#include <QDialog>
#include <QListWidget>

#include <functional>
#include <string>

class QLabel;

// The chooser's list: hands double clicks and key presses to the dialog's handlers.
class TChooserListBox : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::function<void()> OnDblClick;
    std::function<void(char key)> OnKeyPress;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class TForm2 : public QDialog {
public:
    // Caption "Multiple/inexact matches found", 363 x 84, centred, no close box.
    explicit TForm2(QWidget* owner = nullptr);

    // Appends a match line as the server sent it.
    void AddLine(const std::string& line);
    // The selected line after OK (empty when none is selected).
    std::string SelectedLine() const;
    // The selected line's place in the list (0 for the first), -1 when none is selected.
    int SelectedIndex() const;

    // A double click closes the chooser with OK when a line is selected; with none selected it
    // is ignored (there is nothing to read).
    void ListBox1DblClick();
    // Escape (27) closes the chooser with cancel; every other key keeps the list's own
    // behaviour (arrows move the selection, Enter does nothing).
    void ListBox1KeyPress(char key);

    TChooserListBox* ListBox1;
    QLabel* Label1;

protected:
    // Only a double click or Escape ends the chooser.
    void closeEvent(QCloseEvent* event) override;
};
