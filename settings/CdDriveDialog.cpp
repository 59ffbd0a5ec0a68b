// The "CD drive" dialog; see CdDriveDialog.h.
#include "settings/CdDriveDialog.h"

#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/cdaudio/CDAudio.h"
#include "settings/SettingsStore.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Suffixes appended to an entry's caption, after the caption built from the drive or the path.
const QString kInUse = QStringLiteral("  (in use)");
const QString kCannotOpen = QStringLiteral("  (cannot be opened)");

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// With path /dev/sr0, vendor V and model M the caption is "/dev/sr0 (V M)". Model only gives
// "/dev/sr0 (M)", and neither gives just "/dev/sr0".
QString DriveCaption(const TCdDriveInfo& drive) {
    QString what = FromStd(drive.Vendor);
    if (!drive.Model.empty())
        what += (what.isEmpty() ? QString() : QStringLiteral(" ")) + FromStd(drive.Model);
    return what.isEmpty() ? FromStd(drive.Path)
                          : FromStd(drive.Path) + QStringLiteral(" (") + what + QLatin1Char(')');
}

QString ImageCaption(const std::string& path) {
    // An empty demo path matches nothing, so no entry is labelled as the demo disc then.
    const std::string demo = DemoDiscPath();
    if (!demo.empty() && path == demo)
        return QStringLiteral("Demo disc: ") + FromStd(path);
    return FromStd(path);
}

QString AskForImageFile(QWidget* parent, const std::string& near) {
    QString dir = QDir::homePath();
    // Starts in the home folder unless near names an existing file, then in that file's folder.
    if (!near.empty() && QFileInfo(FromStd(near)).isFile())
        dir = QFileInfo(FromStd(near)).absolutePath();
    return QFileDialog::getOpenFileName(
        parent, QStringLiteral("Disc image"), dir,
        QStringLiteral("Disc images and ripped discs (*.cue *.toc *.nrg);;All files (*)"));
}

} // namespace

TCdDriveDialog::TCdDriveDialog(QWidget* owner, const std::string& sourceInUse)
    : QDialog(owner), FInUse(sourceInUse) {
    setObjectName(QStringLiteral("CdDriveDialog"));
    setWindowTitle(QStringLiteral("CD drive"));
    // The dialog deletes itself once closed, by OK or Cancel alike.
    setAttribute(Qt::WA_DeleteOnClose);

    Label1 = new QLabel(QStringLiteral("Play &discs from:"), this);
    Sources = new QListWidget(this);
    Label1->setBuddy(Sources);
    ImageBtn = new QPushButton(QStringLiteral("Disc &image..."), this);
    Note = new QLabel(QStringLiteral("The choice takes effect the next time Sonmira starts. "
                                     "A source given with --drive on the command line is used "
                                     "instead for that run."),
                      this);
    Note->setWordWrap(true);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* imageRow = new QHBoxLayout;
    imageRow->addWidget(ImageBtn);
    imageRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Sources);
    layout->addLayout(imageRow);
    layout->addWidget(Note);
    layout->addWidget(Buttons);
    resize(460, 300);

    // The "Automatic" entry carries the empty path, so EntryFor("") and SelectedSource() treat ""
    // as Automatic.
    AddEntry("", QStringLiteral("Automatic: the first CD drive found, else the demo disc"));
    for (const TCdDriveInfo& drive : ListCdDriveInfo())
        if (!EntryFor(drive.Path))
            AddEntry(drive.Path, DriveCaption(drive));
    const std::string stored = GetCdSource();
    // The source in use and the stored one are added only when no drive entry already has their
    // path. When both are the same path it is added once.
    for (const std::string& path : {FInUse, stored})
        if (!path.empty() && !EntryFor(path))
            AddEntry(path, ImageCaption(path));
    // A stored source that went away (an image moved, a drive unplugged) is still shown as the
    // choice, with the reason it does not open.
    if (!stored.empty()) {
        const std::string why = CheckCdSource(stored);
        if (!why.empty()) {
            // Never null: a non-empty stored path was given an entry just above.
            QListWidgetItem* entry = EntryFor(stored);
            entry->setText(entry->text() + kCannotOpen);
            entry->setToolTip(FromStd(why));
        }
    }
    // The empty path of "Automatic" is never marked in use, even when FInUse is empty and would
    // find it.
    if (QListWidgetItem* inUse = EntryFor(FInUse); inUse && !FInUse.empty()) {
        inUse->setText(inUse->text() + kInUse);
        QFont bold = inUse->font();
        bold.setBold(true);
        inUse->setFont(bold);
    }
    // A selection always exists: an empty stored source selects Automatic, any other has its
    // entry.
    Sources->setCurrentItem(EntryFor(stored));

    // The default chooser starts in the folder of the source in use, when that is a file.
    ChooseImageFile = [this](QWidget* parent) { return AskForImageFile(parent, FInUse); };

    // Errors from the handler are caught here and reported, so they do not unwind through Qt's
    // signal code.
    connect(ImageBtn, &QPushButton::clicked, this, [this] {
        try {
            ImageBtnClick();
        } catch (...) {
            ShowException(std::current_exception());
        }
    });
    // Activating an entry (double-click or Enter) acts as OK.
    connect(Sources, &QListWidget::itemActivated, this, [this] { accept(); });
    connect(Buttons, &QDialogButtonBox::accepted, this, &TCdDriveDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TCdDriveDialog::reject);
}

QListWidgetItem* TCdDriveDialog::AddEntry(const std::string& path, const QString& text) {
    auto* entry = new QListWidgetItem(text, Sources);
    // The path is kept as a QString in Qt::UserRole; EntryFor and SelectedSource read it back from
    // there.
    entry->setData(Qt::UserRole, FromStd(path));
    return entry;
}

QListWidgetItem* TCdDriveDialog::EntryFor(const std::string& path) const {
    const QString wanted = FromStd(path);
    // A linear scan that returns the first entry whose stored path is equal.
    for (int i = 0; i < Sources->count(); ++i)
        if (Sources->item(i)->data(Qt::UserRole).toString() == wanted)
            return Sources->item(i);
    return nullptr;
}

std::string TCdDriveDialog::SelectedSource() const {
    QListWidgetItem* entry = Sources->currentItem();
    // No current item gives "", the same value as the Automatic entry.
    return entry ? entry->data(Qt::UserRole).toString().toStdString() : std::string();
}

void TCdDriveDialog::ImageBtnClick() {
    if (!ChooseImageFile)
        return;
    const QString chosen = ChooseImageFile(this);
    if (chosen.isEmpty())
        return;
    // Made absolute so that the same file chosen twice yields the same path and EntryFor finds its
    // entry.
    const std::string path = QFileInfo(chosen).absoluteFilePath().toStdString();
    // CheckCdSource gives "" when the source can be played, else the reason it cannot.
    const std::string why = CheckCdSource(path);
    if (!why.empty()) {
        ShowMessageBox(TMessageType::Error,
                       QStringLiteral("This is not a disc Sonmira can play:\n") + FromStd(why));
        return;
    }
    QListWidgetItem* entry = EntryFor(path);
    // A file already listed is selected again, not added a second time.
    if (!entry)
        entry = AddEntry(path, ImageCaption(path));
    Sources->setCurrentItem(entry);
}

void TCdDriveDialog::accept() {
    const std::string chosen = SelectedSource();
    try {
        // The current stored value is re-read, so choosing the unchanged source writes nothing.
        if (chosen != GetCdSource())
            WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, CdSourceName, chosen);
    } catch (...) {
        ShowException(std::current_exception());
        // Returning before QDialog::accept keeps the dialog open with the selection as it was.
        return;
    }
    QDialog::accept();
}
