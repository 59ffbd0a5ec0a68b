// "CD-ROM Properties": the CD drive dialog, the "CdSource" it stores, and that source at the
// next start (the command line's --drive winning, a source that went away leaving the player
// running with "Device Unavailable").
#include "tests/settings/ConfigFormFixture.h"

#include "app/CommandLine.h"
#include "platform/widgets/LedControls.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <filesystem>

namespace {

// Restarts the player window on a given source, resolves a command line the way startup does, and
// reaches into the CD drive dialog's list and buttons. Each test gets its own temporary folder
// holding a three-track image.
class CdDriveDialogTest : public ConfigFormTest {
protected:
    // The player window as a start makes it: playing from source (no clock or drive of the
    // test's own), with the recording test backend.
    void Start(const TCdSource& source) {
        // The old window, with any dialog it owns, is destroyed before the new one is made, so
        // only one window at a time uses the recording backend.
        Form.reset();
        TMainFormSetup setup;
        setup.Source = source;
        setup.MonitorBackend = &Backend;
        Form = std::make_unique<TMainForm>(setup);
        // With TimeTimer stopped, the window's disc state moves on only when the test calls
        // Tick(). That is why DiscPresent is checked only after a Tick, while DeviceOpen already
        // holds right after Start.
        Form->TimeTimer->stop();
        Form->CdInfo->SetEnabled(false);
    }
    // What main() does with a command line.
    static TCdSource SourceFor(const std::vector<std::string>& args) {
        // A command line that fails to parse is reported through EXPECT_TRUE with the parser's
        // error text. It still yields a source: an empty drive and no analog flag, the same source
        // as ChooseCdSource("", false).
        std::string error;
        std::optional<TCommandLine> line = ParseCommandLine(args, error);
        EXPECT_TRUE(line) << error;
        return ChooseCdSource(line ? StartupDrive(*line) : "", line && line->Analog);
    }

    // Opens the configuration dialog and its CD drive dialog.
    TCdDriveDialog* OpenCdDialog() {
        // A null from Open is passed on unchanged, so each test's ASSERT_NE stops that test.
        TConfigForm* config = Open();
        if (!config)
            return nullptr;
        // The click on CdBtn is what fills CdProps, so the pointer is read only after it.
        config->CdBtn->click();
        return config->CdProps;
    }
    // The list texts in display order, which the tests compare by position: "Automatic" first,
    // then one entry per drive, then the source in use.
    static QStringList Texts(const TCdDriveDialog& dialog) {
        QStringList texts;
        for (int i = 0; i < dialog.Sources->count(); ++i)
            texts << dialog.Sources->item(i)->text();
        return texts;
    }
    // Clicks the standard button, so the dialog's own accept or reject handling runs as it would
    // for a user.
    static void Press(TCdDriveDialog& dialog, QDialogButtonBox::StandardButton which) {
        dialog.Buttons->button(which)->click();
    }

    // Dir is declared before Image, so the folder exists when Image's initialiser writes into it.
    // The three lengths give three tracks, which is the Tracks() == 3 checked after a restart.
    QTemporaryDir Dir;
    std::string Image = WriteTestImage(Dir.path().toStdString(), {300, 450, 600}, "chosen");
};

TEST_F(CdDriveDialogTest, ListsAutomaticTheDrivesAndTheSourceInUse) {
    Start({TestDiscPath(), false});
    TCdDriveDialog* dialog = OpenCdDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "CD drive");
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), Form->findChild<TConfigForm*>());

    const QStringList texts = Texts(*dialog);
    const std::vector<TCdDriveInfo> drives = ListCdDriveInfo();
    // The list has one entry per drive plus two, so with no drives it has exactly two. On a
    // mismatch every text is printed.
    ASSERT_EQ(texts.size(), static_cast<int>(drives.size()) + 2) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts[0].startsWith("Automatic")) << texts[0].toStdString();
    for (size_t i = 0; i < drives.size(); ++i)
        EXPECT_TRUE(
            texts[static_cast<int>(i) + 1].startsWith(QString::fromStdString(drives[i].Path)));
    // The source the device plays is there, marked; nothing is stored, so "Automatic" is chosen.
    EXPECT_EQ(texts.back(), QString::fromStdString(TestDiscPath()) + "  (in use)");
    // An empty SelectedSource stands for "Automatic"; AutomaticForgetsTheChoice selects it through
    // EntryFor("").
    EXPECT_EQ(dialog->SelectedSource(), "");
}

TEST_F(CdDriveDialogTest, AChosenImageIsPlayedFromTheNextStart) {
    Start({TestDiscPath(), false});
    TCdDriveDialog* dialog = OpenCdDialog();
    ASSERT_NE(dialog, nullptr);
    // The test sets ChooseImageFile, so ImageBtn takes its path from this lambda instead of from a
    // user.
    dialog->ChooseImageFile = [&](QWidget*) { return QString::fromStdString(Image); };
    dialog->ImageBtn->click();
    EXPECT_EQ(dialog->SelectedSource(), Image);
    // Choosing the same file again adds no second entry.
    const int entries = dialog->Sources->count();
    dialog->ImageBtn->click();
    EXPECT_EQ(dialog->Sources->count(), entries);

    // This run goes on with its own disc; the choice is stored for the next start.
    QPointer<TCdDriveDialog> guard = dialog;
    // OK only closes the dialog. DeleteClosed runs the deferred deletion, after which the QPointer
    // reads null.
    Press(*dialog, QDialogButtonBox::Ok);
    DeleteClosed();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(Stored(CdSourceName), Image);
    // The running player keeps TestDiscPath; only the stored value changed.
    EXPECT_EQ(Form->MediaPlayer->Source().Path, TestDiscPath());
    EXPECT_TRUE(Messages.Entries().empty());

    // The next start plays the chosen image.
    const TCdSource next = SourceFor({});
    // With no arguments, the stored CdSource decides the next source.
    EXPECT_EQ(next.Path, Image);
    Start(next);
    EXPECT_TRUE(Form->DeviceOpen);
    Tick();
    EXPECT_TRUE(Form->DiscPresent);
    EXPECT_EQ(Form->MediaPlayer->Tracks(), 3);

    // --drive wins for its run, and leaves the stored choice alone.
    EXPECT_EQ(SourceFor({"--drive", TestDiscPath()}).Path, TestDiscPath());
    EXPECT_EQ(SourceFor({"--drive", "/dev/sr7", "--analog"}).Analog, true);
    EXPECT_EQ(Stored(CdSourceName), Image);
}

TEST_F(CdDriveDialogTest, ARippedDiscIsChosenAsAnImageIs) {
    // A rip with the same three track lengths. The empty Messages afterwards shows that accepting
    // it raises no box.
    const std::string rip = WriteTestRip(Dir.path().toStdString(), {300, 450, 600});
    Start({TestDiscPath(), false});
    TCdDriveDialog* dialog = OpenCdDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->ChooseImageFile = [&](QWidget*) { return QString::fromStdString(rip); };
    dialog->ImageBtn->click();
    EXPECT_TRUE(Messages.Entries().empty());
    EXPECT_EQ(dialog->SelectedSource(), rip);
    Press(*dialog, QDialogButtonBox::Ok);
    DeleteClosed();
    EXPECT_EQ(Stored(CdSourceName), rip);

    Start(SourceFor({}));
    EXPECT_TRUE(Form->DeviceOpen);
    Tick();
    EXPECT_TRUE(Form->DiscPresent);
    EXPECT_EQ(Form->MediaPlayer->Tracks(), 3);
}

TEST_F(CdDriveDialogTest, AutomaticForgetsTheChoice) {
    // The value is stored and the window started on it, so the dialog opens with the image
    // selected and marked as in use.
    Store(CdSourceName, Image);
    Start({Image, false});
    TCdDriveDialog* dialog = OpenCdDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->SelectedSource(), Image);
    EXPECT_EQ(dialog->Sources->currentItem()->text(), QString::fromStdString(Image) + "  (in use)");
    // Choosing Automatic over a stored choice writes an empty string rather than removing the
    // value: Stored gives "" here, not nothing.
    dialog->Sources->setCurrentItem(dialog->EntryFor(""));
    Press(*dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(Stored(CdSourceName), "");
    // Without a choice a start takes the first CD drive, else the demo disc.
    EXPECT_EQ(SourceFor({}).Path, ChooseCdSource("", false).Path);
    EXPECT_NE(SourceFor({}).Path, Image);
}

TEST_F(CdDriveDialogTest, CancelStoresNothing) {
    Start({TestDiscPath(), false});
    TCdDriveDialog* dialog = OpenCdDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->ChooseImageFile = [&](QWidget*) { return QString::fromStdString(Image); };
    dialog->ImageBtn->click();
    Press(*dialog, QDialogButtonBox::Cancel);
    // Cancel drops the image chosen in the dialog, and no settings file is created at all.
    EXPECT_FALSE(Stored(CdSourceName));
    EXPECT_FALSE(std::filesystem::exists(RegistryFilePath()));
}

// name becomes the test's name suffix; reason is a piece of text the error box must contain.
struct RefusedCase {
    const char* name;
    std::function<std::string(const std::string& dir)> make; // makes the file, returns its path
    const char* reason;
};

class RefusedFileTest : public CdDriveDialogTest,
                        public ::testing::WithParamInterface<RefusedCase> {};

// A refused file raises exactly one error box, naming both the path and the reason. The list keeps
// its size and Automatic stays selected. OK with Automatic, when nothing was stored before, still
// stores nothing.
TEST_P(RefusedFileTest, IsNotOfferedAndSaysWhy) {
    const RefusedCase& c = GetParam();
    const std::string path = c.make(Dir.path().toStdString());
    Start({TestDiscPath(), false});
    TCdDriveDialog* dialog = OpenCdDialog();
    ASSERT_NE(dialog, nullptr);
    const int entries = dialog->Sources->count();
    dialog->ChooseImageFile = [&](QWidget*) { return QString::fromStdString(path); };
    dialog->ImageBtn->click();

    ASSERT_EQ(ErrorTexts().size(), 1u);
    const QString text = ErrorTexts()[0];
    EXPECT_TRUE(text.contains(QString::fromStdString(path))) << text.toStdString();
    EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
    EXPECT_EQ(dialog->Sources->count(), entries);
    EXPECT_EQ(dialog->SelectedSource(), "");
    Press(*dialog, QDialogButtonBox::Ok);
    EXPECT_FALSE(Stored(CdSourceName));
}

// AFolder hands back the temporary folder itself. For the track-less cue sheet the only required
// reason is its file name. The rip uses 48000 Hz and the error must name that rate. gone.cue is
// never created.
INSTANTIATE_TEST_SUITE_P(
    CdDriveDialog, RefusedFileTest,
    ::testing::Values(
        RefusedCase{"ATextFile",
                    [](const std::string& dir) {
                        WriteRaw(dir + "/notes.txt", "not a disc\n");
                        return dir + "/notes.txt";
                    },
                    "not a CD drive or a disc image"},
        RefusedCase{"AFolder", [](const std::string& dir) { return dir; }, "it is a folder"},
        RefusedCase{"ACueSheetWithoutTracks",
                    [](const std::string& dir) {
                        WriteRaw(dir + "/empty.cue", "FILE \"nothing.bin\" BINARY\n");
                        return dir + "/empty.cue";
                    },
                    "empty.cue"},
        RefusedCase{"ARipOfAudioADiscCannotHold",
                    [](const std::string& dir) { return WriteTestRip(dir, {100}, "dat", 48000); },
                    "48000 Hz"},
        RefusedCase{"AFileThatWentAway", [](const std::string& dir) { return dir + "/gone.cue"; },
                    "no such file"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CdDriveDialogTest, AStoredSourceThatNoLongerOpensLeavesThePlayerRunningAndNamesIt) {
    // The stored path points into the temporary folder at a file that was never written.
    const std::string gone = Dir.filePath("moved-away.cue").toStdString();
    Store(CdSourceName, gone);
    const TCdSource next = SourceFor({});
    EXPECT_EQ(next.Path, gone);

    // Stderr is captured before Start, because the "cannot open" line is written while the window
    // is being built. No message box appears, and the display caption shows the failure instead.
    testing::internal::CaptureStderr();
    Start(next);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("sonmira: cannot open " + gone), std::string::npos) << err;
    EXPECT_FALSE(Form->DeviceOpen);
    EXPECT_EQ(Form->Display->Caption(), "Device Unavailable");
    EXPECT_TRUE(Messages.Entries().empty());

    // The dialog shows the stored choice with what is wrong with it.
    TCdDriveDialog* dialog = OpenCdDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->SelectedSource(), gone);
    // "(cannot be opened)" comes before "(in use)", and the tooltip carries the reason.
    EXPECT_EQ(dialog->Sources->currentItem()->text(),
              QString::fromStdString(gone) + "  (cannot be opened)  (in use)");
    EXPECT_TRUE(dialog->Sources->currentItem()->toolTip().contains("no such file"));
}

TEST_F(CdDriveDialogTest, AFailedWriteKeepsTheDialogOpenWithTheChoice) {
    Start({TestDiscPath(), false});
    TCdDriveDialog* dialog = OpenCdDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->ChooseImageFile = [&](QWidget*) { return QString::fromStdString(Image); };
    dialog->ImageBtn->click();
    // From here every settings write fails. OK raises an error naming the CdSource key and leaves
    // the dialog open with the image still selected.
    FailWrites();
    Press(*dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(ErrorTexts(), std::vector<QString>{"Failed to set data for 'CdSource'"});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->SelectedSource(), Image);
    // With writing back to normal, a second OK from the same open dialog stores the choice.
    SetReplaceFileHook(nullptr);
    Press(*dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(Stored(CdSourceName), Image);
}

} // namespace
