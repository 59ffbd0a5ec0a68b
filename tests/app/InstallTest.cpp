// The installed program: `cmake --install` into a temporary prefix gives a tree whose program
// runs and plays its own demo disc, with a menu entry, icons, AppStream description and manual
// page that the desktop's tools accept.
#include "app/CommandLine.h"
#include "tests/app/MainFormFixture.h"
#include "tests/app/ProgramEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>

#include <signal.h>

namespace {

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        ASSERT_TRUE(Prefix.isValid() && Home.isValid());
        QProcess install;
        install.start(QStringLiteral(SONMIRA_CMAKE),
                      {"--install", SONMIRA_BINARY_DIR, "--prefix", Prefix.path()});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
        Env = ProgramEnvironment(Home);
    }

    QString Installed(const QString& path) const { return Prefix.filePath(path); }

    // Runs a program to its end; its exit code and standard output (error output in err).
    int Run(const QString& program, const QStringList& args, std::string& out,
            std::string* err = nullptr) {
        QProcess p;
        p.setProcessEnvironment(Env);
        p.start(program, args);
        if (!p.waitForFinished(60000))
            return -1;
        out = p.readAllStandardOutput().toStdString();
        const std::string errors = p.readAllStandardError().toStdString();
        if (err)
            *err = errors;
        else
            out += errors;
        return p.exitCode();
    }

    // A tool of the desktop the scripts install; an empty path when this machine lacks it.
    static QString Tool(const char* name) {
        return QStandardPaths::findExecutable(QString::fromLatin1(name));
    }

    QTemporaryDir Prefix, Home;
    QProcessEnvironment Env;
};

TEST_F(InstallTest, PutsEveryFileWhereTheDesktopLooks) {
    for (const char* file :
         {"bin/sonmira", "share/applications/sonmira.desktop",
          "share/metainfo/org.sonmira.Sonmira.metainfo.xml", "share/man/man1/sonmira.1.gz",
          "share/sonmira/demodisc/sonmira-demo.cue", "share/sonmira/demodisc/sonmira-demo.bin"})
        EXPECT_TRUE(QFileInfo(Installed(QString::fromLatin1(file))).isFile()) << file;
    EXPECT_TRUE(QFileInfo(Installed("bin/sonmira")).isExecutable());
    // One drawn icon per size of the hicolor theme, of that size.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(
            Installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/sonmira.png").arg(size)));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
        EXPECT_TRUE(icon.hasAlphaChannel()) << size;
    }
}

// The installed program plays the demo disc of its own tree (not the build tree's), found
// beside the program under whatever prefix it was installed.
TEST_F(InstallTest, TheInstalledProgramFindsItsOwnDemoDisc) {
    if (!ListCdDrives().empty())
        GTEST_SKIP() << "this machine has a CD drive, which the player prefers to the demo disc";
    std::string built, installed;
    ASSERT_EQ(Run(SONMIRA_BINARY_DIR "/app/sonmira", {"--discid"}, built), 0) << built;
    ASSERT_EQ(Run(Installed("bin/sonmira"), {"--discid"}, installed), 0) << installed;
    EXPECT_EQ(installed, built); // the same demo disc

    // Another disc in the installed tree's place: the installed program plays that one.
    const std::string dir = Installed("share/sonmira/demodisc").toStdString();
    const std::string cue = WriteTestImage(dir, {900, 1500, 600}, "sonmira-demo");
    std::string expected, got;
    ASSERT_EQ(Run(SONMIRA_BINARY_DIR "/app/sonmira",
                  {"--discid", "--drive", QString::fromStdString(cue)}, expected),
              0);
    ASSERT_NE(expected, built);
    ASSERT_EQ(Run(Installed("bin/sonmira"), {"--discid"}, got), 0) << got;
    EXPECT_EQ(got, expected);
}

TEST_F(InstallTest, TheInstalledPlayerStartsAndEnds) {
    QProcess player;
    player.setProcessEnvironment(Env);
    player.start(Installed("bin/sonmira"), {});
    ASSERT_TRUE(player.waitForStarted(10000));
    // Showing the window reads the stored position, which brings the settings file into being.
    const std::string registry = Home.filePath("config/sonmira/registry.reg").toStdString();
    ASSERT_TRUE(WaitFor(
        [&] { return std::filesystem::exists(registry) || player.state() != QProcess::Running; }));
    ASSERT_EQ(player.state(), QProcess::Running) << player.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
    ASSERT_TRUE(player.waitForFinished(20000));
    EXPECT_EQ(player.exitCode(), 0);
    const std::string err = player.readAllStandardError().toStdString();
    EXPECT_EQ(err.find("demo disc"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot open"), std::string::npos) << err;
}

TEST_F(InstallTest, TheMenuEntryValidates) {
    const QString tool = Tool("desktop-file-validate");
    if (tool.isEmpty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    std::string out;
    EXPECT_EQ(Run(tool, {Installed("share/applications/sonmira.desktop")}, out), 0) << out;
    EXPECT_EQ(out, "");
}

TEST_F(InstallTest, TheMenuEntryOpensCueSheets) {
    // A file manager offers the player for a cue sheet and passes its path on the command line.
    QFile entry(Installed("share/applications/sonmira.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("MimeType=application/x-cue;")))
        << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=sonmira %f"))) << lines.join('|').toStdString();
}

TEST_F(InstallTest, TheAppStreamDescriptionValidates) {
    const QString tool = Tool("appstreamcli");
    if (tool.isEmpty())
        GTEST_SKIP() << "appstreamcli (appstream) is not installed";
    std::string out;
    EXPECT_EQ(
        Run(tool,
            {"validate", "--no-net", Installed("share/metainfo/org.sonmira.Sonmira.metainfo.xml")},
            out),
        0)
        << out;
}

// The manual page documents every option the program accepts.
TEST_F(InstallTest, TheManualPageNamesEveryOption) {
    std::string page;
    ASSERT_EQ(Run(QStringLiteral("gzip"), {"-dc", Installed("share/man/man1/sonmira.1.gz")}, page),
              0);
    const QString text = QString::fromStdString(page);
    for (const char* section :
         {"NAME", "SYNOPSIS", "OPTIONS", "FILES", "ENVIRONMENT", "EXIT STATUS"})
        EXPECT_TRUE(text.contains(QStringLiteral(".SH ") + QLatin1String(section))) << section;
    const QRegularExpression option(QStringLiteral("--([a-z-]+)"));
    int options = 0;
    for (const auto& match : option.globalMatch(QString::fromStdString(UsageText()))) {
        ++options;
        // Written for roff: every '-' of an option escaped.
        QString roff = match.captured(0);
        roff.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        EXPECT_TRUE(text.contains(roff)) << match.captured(0).toStdString();
    }
    EXPECT_GT(options, 0);
}

} // namespace
