// Program entry: the command line, the single-instance guard, the application object and the
// player window, then the message loop until the window closes.
#include "app/CommandLine.h"
#include "app/MainUnit.h"
#include "app/MediaKeys.h"
#include "app/OnlyOne.h"
#include "cddb/DiscToc.h"
#include "cddb/MusicBrainzDiscId.h"
#include "cddb/functii.h"
#include "equalizer/AudioMonitorBackend.h"
#include "platform/Application.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/TerminationSignals.h"
#include "platform/cdaudio/CDAudio.h"
#include "settings/SettingsStore.h"

#include <QFile>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto line = ParseCommandLine(args, error);
    if (!line) {
        std::fprintf(stderr, "sonmira: %s\n%s", error.c_str(), UsageText().c_str());
        return 2;
    }
    if (line->Help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (line->Version) {
        std::printf("sonmira %s\n", SONMIRA_VERSION);
        return 0;
    }
    if (line->DiscId)
        return RunDiscIdCommand(StartupDrive(*line), std::cout, std::cerr);
    if (line->MusicBrainzDiscId)
        return RunMusicBrainzDiscIdCommand(StartupDrive(*line), std::cout, std::cerr);
    if (!line->CddbHost.empty())
        CddbServerOverride = {line->CddbHost, line->CddbPort};

    // The application object comes first because the guard talks over a local socket; nothing
    // is shown before the guard has answered, so a second start ends without any window.
    TApplication app(argc, argv);
    TInstanceGuard guard;
    // A later start given a disc hands it to the running player, which plays it.
    if (guard.Acquire(QFile::decodeName(line->Drive.c_str())) == TGuardResult::AlreadyRunning)
        return 0;
    // What writers killed mid-write left beside the settings file and the disc database.
    RemoveStaleTempFiles(RegistryFilePath());
    RemoveStaleTempFiles(WindowsDirectory() + "/cdplayer.ini");

    // The sound: the drive's audio through the equalizer to the sound card. Made before the
    // window, which uses it until it is destroyed.
    TAudioMonitorBackend audio;
    TMainFormSetup setup;
    setup.Source = ChooseCdSource(StartupDrive(*line), line->Analog);
    setup.Source.ReadSpeed = GetReadSpeed();
    setup.MonitorBackend = &audio;
    TMainForm MainForm(setup);
    // The program ends when the player window closes, not when its last visible window goes
    // (it may be hidden in the tray while a dialog closes).
    TApplication::setQuitOnLastWindowClosed(false);
    MainForm.OnClosed = [] { QCoreApplication::quit(); };
    guard.OnRaiseRequest = [&MainForm] { MainForm.RaiseRequest(); };
    guard.OnOpenRequest = [&MainForm](const QString& source) {
        MainForm.OpenSourceRequest(QFile::encodeName(source).toStdString());
    };

    // The desktop's media keys and player widgets (MPRIS). Without a session bus the player
    // runs all the same and says so once.
    TMediaKeys mediaKeys(MainForm);
    QString busError, busNote;
    if (!mediaKeys.Start(busError, busNote))
        std::fprintf(stderr, "sonmira: %s; the desktop's media controls are not available\n",
                     qPrintable(busError));
    else if (!busNote.isEmpty())
        std::fprintf(stderr, "sonmira: %s\n", qPrintable(busNote));

    // SIGTERM and SIGINT close the window as "Exit" does, with the closing steps.
    TTerminationSignals terminations;
    terminations.OnTerminate = [&MainForm](int) { MainForm.Exit1Click(); };

    MainForm.ShowAtStart(line->Equalizer);
    const int status = app.exec();
    // Nothing may reach the window once the loop has ended and it is being destroyed.
    guard.OnRaiseRequest = nullptr;
    guard.OnOpenRequest = nullptr;
    terminations.OnTerminate = nullptr;
    return status;
}
