#include "cddb/mi.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

void TChooserListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click of the double click has selected the line under the mouse.
    QListWidget::mouseDoubleClickEvent(event);
    // Only the left button double-clicks; the right one selects but chooses nothing.
    if (OnDblClick && event->button() == Qt::LeftButton)
        OnDblClick();
}

void TChooserListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (OnKeyPress)
            OnKeyPress(27);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (OnKeyPress)
            OnKeyPress('\r');
        return; // Enter does not close the chooser
    }
    if (OnKeyPress && !event->text().isEmpty() && event->text().at(0).unicode() < 128)
        OnKeyPress(static_cast<char>(event->text().at(0).unicode()));
    QListWidget::keyPressEvent(event);
}

TForm2::TForm2(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("Form2");
    setWindowTitle("Multiple/inexact matches found");
    setFixedSize(363, 84);
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);

    ListBox1 = new TChooserListBox(this);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setGeometry(8, 8, 345, 57);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->OnDblClick = [this] { ListBox1DblClick(); };
    ListBox1->OnKeyPress = [this](char key) { ListBox1KeyPress(key); };

    // The hint is centred under the list, as wide as the list, so that it shows whole in the
    // stand-in font (wider than the original's).
    Label1 = new QLabel("Press <ESCAPE> to cancel", this);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setGeometry(8, 68, 345, std::max(13, Label1->fontMetrics().height()));

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TForm2::AddLine(const std::string& line) {
    ListBox1->addItem(QString::fromStdString(line));
}

std::string TForm2::SelectedLine() const {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    return selected.isEmpty() ? std::string() : selected.front()->text().toStdString();
}

int TForm2::SelectedIndex() const {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    return selected.isEmpty() ? -1 : ListBox1->row(selected.front());
}

void TForm2::ListBox1DblClick() {
    if (ListBox1->selectedItems().isEmpty())
        return;
    accept();
}

void TForm2::ListBox1KeyPress(char key) {
    if (key == 27)
        reject();
}

void TForm2::closeEvent(QCloseEvent* event) {
    event->ignore();
}
