/*
 * Sets up the player window tests: one QApplication for the process, a disc image written once
 * from kDiscSeconds, and the window building of MainFormTest. Create must run before PlayAt.
 * Unless a factory is passed, it gives the window a drive on the fixture's clock and line, and it
 * stops the window's own timers so the tests tick them.
 */
#include "tests/app/MainFormFixture.h"

#include "platform/cdaudio/CDAudio.h"

#include <QTemporaryDir>

#include <cstdlib>

QApplication& GuiApp() {
    static QApplication* app = [] {
        // Set only when unset, and before the QApplication exists, so a platform chosen in the
        // environment is kept.
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "sonmira_app_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

const std::string& TestDiscPath() {
    static QTemporaryDir dir;
    static const std::string path = [] {
        std::vector<int> frames;
        for (int seconds : kDiscSeconds)
            frames.push_back(seconds * kCdFramesPerSecond);
        return WriteTestImage(dir.path().toStdString(), frames, "player");
    }();
    return path;
}

void MainFormTest::Create(TCDAudio::TDriveFactory factory) {
    if (!factory) {
        const std::string path = TestDiscPath();
        // Holds the raw Line pointer, so the fixture's Line must outlive the form and its drive.
        factory = [clock = Clock, line = Line.get(), path] {
            return CreateCdDrive({path, false}, clock, line);
        };
    }
    TMainFormSetup setup;
    setup.DriveFactory = std::move(factory);
    setup.MonitorBackend = OwnBackend ? OwnBackend : UseBackend ? &Backend : nullptr;
    Form = std::make_unique<TMainForm>(setup);
    // The tests tick the readout and the disc monitor themselves.
    Form->TimeTimer->stop();
    Form->CdInfo->SetEnabled(false);
}

void MainFormTest::PlayAt(int track, int minute, int second) {
    Form->t1Click(Form->Tracks[static_cast<size_t>(track - 1)]);
    ASSERT_EQ(Mode(), mpPlaying);
    TCDAudio& mp = *Form->MediaPlayer;
    mp.SetStartPos(MakeTMSF(static_cast<uint32_t>(track), static_cast<uint32_t>(minute),
                            static_cast<uint32_t>(second), 0));
    mp.SetEndPos(Form->TrackEndPos(track));
    mp.Play();
    ASSERT_EQ(PosTrack(), track);
    ASSERT_EQ(PosSeconds(), minute * 60 + second);
}
