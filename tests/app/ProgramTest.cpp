// The real program: started offscreen on a generated disc image in private XDG directories, a
// second start ending at once, and SIGTERM closing it as "Exit" does.
#include "tests/app/MainFormFixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <filesystem>

#include <signal.h>

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        ASSERT_TRUE(Dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
        env.insert("XDG_DATA_HOME", Dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", Dir.filePath("runtime"));
        std::filesystem::create_directories(Dir.filePath("runtime").toStdString());
        std::filesystem::permissions(Dir.filePath("runtime").toStdString(),
                                     std::filesystem::perms::owner_all);
        Env = env;
    }

    QProcess* Start() {
        auto* p = new QProcess;
        p->setProcessEnvironment(Env);
        p->setProgram(QStringLiteral(SONMIRA_BINARY_DIR "/app/sonmira"));
        p->setArguments({"--drive", QString::fromStdString(TestDiscPath())});
        p->start();
        return p;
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

} // namespace
