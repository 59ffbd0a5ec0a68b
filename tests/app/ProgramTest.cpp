// The real program: started offscreen on a generated disc image in private XDG directories, a
// second start ending at once, and SIGTERM closing it as "Exit" does.
#include "tests/app/MainFormFixture.h"
#include "tests/app/ProgramEnvironment.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <filesystem>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        ASSERT_TRUE(Dir.isValid());
        // Never on the desktop's own session bus: these players run without one.
        Env = ProgramEnvironment(Dir);
    }

    QProcess* Start(const QStringList& args = {"--drive", QString::fromStdString(TestDiscPath())}) {
        auto* p = new QProcess;
        p->setProcessEnvironment(Env);
        p->setProgram(QStringLiteral(SONMIRA_BINARY_DIR "/app/sonmira"));
        p->setArguments(args);
        p->start();
        return p;
    }

    // Runs the program to its end; returns its standard output.
    std::string Run(const QStringList& args) {
        std::unique_ptr<QProcess> p(Start(args));
        EXPECT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        return p->readAllStandardOutput().toStdString();
    }

    // The settings file with "CdSource" as the CD drive dialog stores it.
    void StoreCdSource(const std::string& source) {
        WriteRaw(Dir.filePath("config/sonmira/registry.reg").toStdString(),
                 "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane Inc.\\SMR\\Std 1.0]\n"
                 "\"CdSource\"=\"" +
                     source + "\"\n");
    }

    QTemporaryDir Dir;
    QProcessEnvironment Env;
};

TEST_F(ProgramTest, StartsShowsGuardsAndEndsOnSigterm) {
    std::unique_ptr<QProcess> first(Start());
    ASSERT_TRUE(first->waitForStarted(10000));
    // Showing the window reads the stored position, which brings the settings key into being.
    const std::string registry = Dir.filePath("config/sonmira/registry.reg").toStdString();
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(registry); }));

    // A second start ends at once with status 0 and leaves the first running.
    std::unique_ptr<QProcess> second(Start());
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(20000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
}

// --equalizer: the player starts with the equalizer window open (EqWindowTest checks the window
// through the call main makes), keeps running and closes on SIGTERM as without it.
TEST_F(ProgramTest, StartsWithTheEqualizerOpenAndEndsOnSigterm) {
    std::unique_ptr<QProcess> player(
        Start({"--equalizer", "--drive", QString::fromStdString(TestDiscPath())}));
    ASSERT_TRUE(player->waitForStarted(10000));
    const std::string registry = Dir.filePath("config/sonmira/registry.reg").toStdString();
    ASSERT_TRUE(WaitFor(
        [&] { return std::filesystem::exists(registry) || player->state() != QProcess::Running; }));
    ASSERT_EQ(player->state(), QProcess::Running) << player->readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(20000));
    EXPECT_EQ(player->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player->exitCode(), 0) << player->readAllStandardError().toStdString();
}

// Temporary files that writers killed mid-write left beside the settings file and the disc
// database are gone after the next start, without a word; a running writer's file stays.
TEST_F(ProgramTest, AStartRemovesWhatKilledWritersLeftBehind) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string dead = std::to_string(child), live = std::to_string(::getpid());
    const std::string config = Dir.filePath("config/sonmira").toStdString();
    const std::string data = Dir.filePath("data/sonmira").toStdString();
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(data);
    const std::vector<std::string> gone = {config + "/.registry.reg.tmp-" + dead + "-0",
                                           data + "/.cdplayer.ini.tmp-" + dead + "-4"};
    const std::vector<std::string> kept = {config + "/.registry.reg.tmp-" + live + "-0",
                                           data + "/.cdplayer.ini.tmp-" + live + "-1"};
    for (const std::string& path : gone)
        WriteRaw(path, "half written");
    for (const std::string& path : kept)
        WriteRaw(path, "being written");

    std::unique_ptr<QProcess> player(Start());
    ASSERT_TRUE(player->waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(gone[1]); }));
    EXPECT_FALSE(std::filesystem::exists(gone[0]));
    for (const std::string& path : kept)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    ::kill(static_cast<pid_t>(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(20000));
    EXPECT_EQ(player->readAllStandardError().toStdString().find("tmp-"), std::string::npos);
}

// The source chosen in the CD drive dialog is what the next start plays; --drive wins.
TEST_F(ProgramTest, PlaysTheStoredCdSourceUnlessDriveIsGiven) {
    QTemporaryDir images;
    const std::string chosen = WriteTestImage(images.path().toStdString(), {900, 1200}, "chosen");
    const std::string chosenArgs = Run({"--discid", "--drive", QString::fromStdString(chosen)});
    const std::string otherArgs =
        Run({"--discid", "--drive", QString::fromStdString(TestDiscPath())});
    ASSERT_NE(chosenArgs, otherArgs);

    StoreCdSource(chosen);
    EXPECT_EQ(Run({"--discid"}), chosenArgs);
    EXPECT_EQ(Run({"--discid", "--drive", QString::fromStdString(TestDiscPath())}), otherArgs);
}

// A stored source that went away: the player starts all the same and says which source failed.
TEST_F(ProgramTest, AStoredSourceThatNoLongerOpensIsNamedAndThePlayerRuns) {
    const std::string gone = Dir.filePath("moved-away.cue").toStdString();
    StoreCdSource(gone);
    std::unique_ptr<QProcess> player(Start({}));
    ASSERT_TRUE(player->waitForStarted(10000));
    std::string err;
    ASSERT_TRUE(WaitFor([&] {
        err += player->readAllStandardError().toStdString();
        return err.find(gone) != std::string::npos || player->state() != QProcess::Running;
    }));
    EXPECT_NE(err.find("sonmira: cannot open " + gone + ": no such file or device\n"),
              std::string::npos)
        << err;
    // Still there to answer a later start, which ends at once.
    std::unique_ptr<QProcess> second(Start({}));
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(player->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(20000));
}

} // namespace
