// The "Cddb" button end to end: the player window on the test disc asks the loopback CDDB server
// (the one the cddb tests use) about the disc, and the titles it brings show in the display text,
// the application title, the tray menu's first item, the tracks menu and cdplayer.ini.
#include "tests/app/MainFormFixture.h"
#include "tests/cddb/FakeCddbServer.h"
#include "tests/cddb/FakeHttpServer.h"
#include "tests/cddb/StartTimerDriver.h"

#include "cddb/CddbStore.h"
#include "cddb/DiscToc.h"
#include "platform/PopupMenu.h"
#include "platform/ProfileFile.h"
#include "platform/widgets/LedControls.h"
#include "platform/widgets/SkinButtons.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CddbLookupTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // These tests are about CDDB: the MusicBrainz lookup before it stays off.
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzName, "0");
    }
    void TearDown() override { CddbServerOverride = {}; }

    // The disc's identifier as the dialog sends it in "cddb query".
    std::string DiscId() const {
        const std::string args = BuildQueryArgs(*Form->MediaPlayer);
        return args.substr(0, args.find(' '));
    }
    std::string IniValue(const std::string& key) const {
        return TProfileFile(Form->CdInfo->IniFile())
            .ReadString(Form->CdInfo->DiscKey, key, "<missing>");
    }
    std::vector<QString> TracksMenuCaptions() const {
        std::vector<QString> captions;
        for (int i = 0; i < Form->TracksMenu->Count(); ++i)
            captions.push_back(Form->TracksMenu->Item(i)->Caption());
        return captions;
    }
};

} // namespace

TEST_F(CddbLookupTest, CddbButtonShowsAndStoresTheServersTitles) {
    CreateReady();
    Form->TimeTimerTimer();
    ASSERT_EQ(Form->Display->Caption(), "New Artist/New Title");
    ASSERT_EQ(TracksMenuCaptions().front(), "1 - Track 1");
    const std::string id = DiscId();

    TFakeCddbServer server;
    TCddbScript script;
    // Protocol level 1: the server's texts are ISO-8859-1.
    script.QueryReply = {"200 rock " + id + " Bj\xF6rk / Homog\xE9nic"};
    script.ReadReplies["cddb read rock " + id] = {"210 rock " + id + " entry follows",
                                                  "DTITLE=ignored",
                                                  "TTITLE0=J\xF3ga",
                                                  "TTITLE1=Unravel",
                                                  "TTITLE2=Bachelorette",
                                                  "TTITLE3=Hunter",
                                                  "TTITLE4=All Neon Like",
                                                  "TTITLE5=5 Years",
                                                  "."};
    UseScript(server, script);
    CddbServerOverride = {"127.0.0.1", server.Port()};
    TStartTimerDriver driver;

    Form->CddbBtn->Click(); // returns when the dialog has closed

    EXPECT_EQ(driver.Started, 1);
    EXPECT_EQ(server.Received.back(), "quit");
    EXPECT_FALSE(CddbDialogOpen());
    EXPECT_TRUE(Form->CddbUpdated);
    // The window: display text and application title at once, and still after the next tick.
    EXPECT_EQ(Form->Display->Caption(), "Bj\u00F6rk / Homog\u00E9nic");
    EXPECT_EQ(Form->windowTitle(), "Sonmira Std. - Bj\u00F6rk / Homog\u00E9nic");
    Form->TimeTimerTimer();
    EXPECT_EQ(Form->Display->Caption(), "Bj\u00F6rk / Homog\u00E9nic");
    // The tray menu: artist and title on two lines, the rebuilt tracks menu as its submenu.
    TMenuItem* first = Form->TrayPopup->Item(0);
    EXPECT_EQ(first->Caption(), "Bj\u00F6rk \\n Homog\u00E9nic");
    EXPECT_EQ(first->AttachedMenu(), Form->TracksMenu);
    EXPECT_EQ(TracksMenuCaptions(),
              (std::vector<QString>{"1 - J\u00F3ga", "2 - Unravel", "3 - Bachelorette",
                                    "4 - Hunter", "5 - All Neon Like", "6 - 5 Years"}));
    // cdplayer.ini: the disc's section, in UTF-8.
    EXPECT_EQ(IniValue("artist"), "Bj\u00F6rk"); // a profile read trims; the file keeps the blank
    EXPECT_EQ(IniValue("title"), "Homog\u00E9nic");
    const std::string text = ReadText(Form->CdInfo->IniFile());
    EXPECT_NE(text.find("[" + Form->CdInfo->DiscKey + "]"), std::string::npos);
    EXPECT_NE(text.find("artist=Bj\u00F6rk \n"), std::string::npos) << text;
    EXPECT_NE(text.find("title= Homog\u00E9nic\n"), std::string::npos) << text;
    EXPECT_EQ(IniValue("numtracks"), "6");
    EXPECT_EQ(IniValue("0"), "J\u00F3ga");
    EXPECT_EQ(IniValue("5"), "5 Years");
    // A track chosen from the new menu plays under its new title.
    Form->TracksMenu->Item(2)->Click();
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(Form->Display->Caption(), "Bachelorette");
}

// A disc MusicBrainz does not know: the same press asks CDDB, as before, and its answer fills the
// window and the entry (without a release).
TEST_F(CddbLookupTest, CddbAnswersWhenMusicBrainzDoesNotKnowTheDisc) {
    CreateReady();
    const std::string id = DiscId();
    TFakeHttpServer http; // answers 404 to everything
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzName, "1");
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzServerName, http.Url());
    TFakeCddbServer server;
    TCddbScript script;
    script.QueryReply = {"200 rock " + id + " Air / Moon Safari"};
    script.ReadReplies["cddb read rock " + id] = {"210 rock " + id + " entry follows",
                                                  "TTITLE0=First", "."};
    UseScript(server, script);
    CddbServerOverride = {"127.0.0.1", server.Port()};
    TStartTimerDriver driver;

    Form->CddbBtn->Click(); // returns when the dialog has closed

    ASSERT_EQ(http.Requests.size(), 1u);
    EXPECT_EQ(http.Requests[0].Target.rfind("/ws/2/discid/", 0), 0u);
    EXPECT_EQ(driver.Started, 1);
    EXPECT_TRUE(Form->CddbUpdated);
    EXPECT_EQ(Form->Display->Caption(), "Air / Moon Safari");
    EXPECT_EQ(IniValue("0"), "First");
    EXPECT_EQ(IniValue("MusicBrainzRelease"), "<missing>");
}

TEST_F(CddbLookupTest, DiscChangedDuringTheLookupKeepsTheAnswerOutOfTheNewDiscsSection) {
    // The drive reopens on whichever image *source names, so a disc can be swapped in.
    QTemporaryDir dir;
    auto source = std::make_shared<std::string>(TestDiscPath());
    const std::string other = WriteTestImage(
        dir.path().toStdString(), {20 * kCdFramesPerSecond, 9 * kCdFramesPerSecond}, "other");
    Create([clock = Clock, line = Line.get(), source] {
        return CreateCdDrive({*source, false}, clock, line);
    });
    Tick();
    ASSERT_TRUE(Form->DiscPresent);
    const std::string id = DiscId();

    TFakeCddbServer server;
    TCddbScript script;
    script.QueryReply = {"200 rock " + id + " Air / Moon Safari"};
    script.ReadReplies["cddb read rock " + id] = {"210 rock " + id + " entry follows",
                                                  "TTITLE0=A",
                                                  "TTITLE1=B",
                                                  "TTITLE2=C",
                                                  "TTITLE3=D",
                                                  "TTITLE4=E",
                                                  "TTITLE5=F",
                                                  "."};
    UseScript(server, script);
    // While the server looks the entry up, the user swaps the disc.
    auto answer = server.OnClientLine;
    server.OnClientLine = [&](const std::string& text) {
        if (text.rfind("cddb read", 0) == 0) {
            Form->btnEjectClick();
            *source = other;
            Tick(); // the tray is out; the device is reopened on the other image
            Form->btnEjectClick();
            Tick();
            Tick(); // the other disc is identified
        }
        answer(text);
    };
    CddbServerOverride = {"127.0.0.1", server.Port()};
    TStartTimerDriver driver;

    Form->CddbBtn->Click();

    EXPECT_EQ(server.Received.back(), "quit");
    ASSERT_TRUE(Form->DiscPresent);
    ASSERT_EQ(Form->CdInfo->NumTracks(), 2);
    EXPECT_FALSE(Form->CddbUpdated);
    EXPECT_EQ(Form->CdInfo->Artist(), "New Artist");
    EXPECT_EQ(Form->Display->Caption(), "New Artist/New Title");
    EXPECT_EQ(TracksMenuCaptions(), (std::vector<QString>{"1 - Track 1", "2 - Track 2"}));
    EXPECT_EQ(IniValue("artist"), "<missing>");
}

// A server at protocol level 6 sends its texts in UTF-8: a Japanese entry arrives whole in the
// display text, the application title, the tray menu, the tracks menu and cdplayer.ini.
TEST_F(CddbLookupTest, AJapaneseEntryFromALevel6ServerArrivesWhole) {
    CreateReady();
    const std::string id = DiscId();
    const std::string artist = "\u5BBF\u6728\u30CF\u30EB"; // 宿木ハル
    const std::string title = "\u6D77\u306E\u5149";        // 海の光
    const std::vector<std::string> titles = {
        "\u6625\u306E\u6D77", "\u591C\u660E\u3051", "\u96E8",
        "\u661F\u7A7A",       "\u98A8\u306E\u6B4C", "\u7D42\u308F\u308A"};
    TFakeCddbServer server;
    TCddbScript script;
    script.ProtoReply = TCddbScript::kProtoAgreed;
    script.QueryReply = {"200 misc " + id + " " + artist + " / " + title};
    std::vector<std::string> entry = {"210 misc " + id + " entry follows"};
    for (size_t i = 0; i < titles.size(); ++i)
        entry.push_back("TTITLE" + std::to_string(i) + "=" + titles[i]);
    entry.push_back(".");
    script.ReadReplies["cddb read misc " + id] = entry;
    UseScript(server, script);
    CddbServerOverride = {"127.0.0.1", server.Port()};
    TStartTimerDriver driver;

    Form->CddbBtn->Click(); // returns when the dialog has closed

    ASSERT_EQ(server.Received.size(), 5u);
    EXPECT_EQ(server.Received[1], "proto 6");
    ASSERT_TRUE(Form->CddbUpdated);
    const QString shown = QString::fromStdString(artist + " / " + title);
    EXPECT_EQ(Form->Display->Caption(), shown);
    EXPECT_EQ(Form->windowTitle(), "Sonmira Std. - " + shown);
    EXPECT_EQ(Form->TrayPopup->Item(0)->Caption(),
              QString::fromStdString(artist + " \\n " + title));
    std::vector<QString> expected;
    for (size_t i = 0; i < titles.size(); ++i)
        expected.push_back(QString::number(i + 1) + " - " + QString::fromStdString(titles[i]));
    EXPECT_EQ(TracksMenuCaptions(), expected);
    // cdplayer.ini holds the texts in UTF-8, as it holds every non-ASCII text.
    const std::string text = ReadText(Form->CdInfo->IniFile());
    EXPECT_NE(text.find("artist=" + artist + " \n"), std::string::npos) << text;
    EXPECT_NE(text.find("title= " + title + "\n"), std::string::npos) << text;
    for (size_t i = 0; i < titles.size(); ++i)
        EXPECT_NE(text.find(std::to_string(i) + "=" + titles[i] + "\n"), std::string::npos) << i;
    // Read back as the next start reads it.
    EXPECT_EQ(IniValue("title"), title);
    EXPECT_EQ(IniValue("5"), titles[5]);
}
