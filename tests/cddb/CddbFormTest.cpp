// The lookup dialog against the loopback CDDB server, in a real event loop. The 2-second start
// timer and the error pause are shortened (injected); nothing here depends on time.
#include "../platform/TempHome.h"
#include "ChooserDriver.h"
#include "FakeCddbServer.h"
#include "cddb/Cddb_Form.h"
#include "cddb/mi.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The worked example's disc: 1502b003, three tracks.
TCdToc ThreeTracks() {
    // The worked CDDB numbers: the starts at 2, 250 and 480 whole seconds (frames / 75) have digit
    // sums 2 + 7 + 12 = 21 = 0x15; the 690 s length minus the first start's 2 s gives 688 = 0x2b0;
    // three tracks give 03, hence 1502b003.
    TCdToc toc;
    toc.Start = {150, 18783, 36005};
    toc.Audio.assign(3, true);
    // 51796 frames; 51796 / 75 = 690 whole seconds, the last figure of kQueryArgs.
    toc.LeadOut = 36005 + 15790 + 1;
    return toc;
}

// A disc of n tracks, one minute each.
TCdToc Tracks(int n) {
    // Each track spans 4500 frames, 60 s at 75 frames a second, and the first starts at frame 150.
    TCdToc toc;
    for (int i = 0; i < n; ++i)
        toc.Start.push_back(150 + i * 4500);
    toc.LeadOut = 150 + n * 4500;
    return toc;
}

// Disc ID, track count, the three start frames and the length in seconds, all as ThreeTracks
// yields them.
const std::string kQueryArgs = "1502b003 3 150 18783 36005 690";
// The read the client must send after the exact match in SetUp's QueryReply.
const std::string kReadRock = "cddb read rock 1502b003";

// Wraps body in a 210 reply: the header, the xmcd comment lines and DISCID before it, and the
// terminating "." line after it.
std::vector<std::string> Entry(const std::vector<std::string>& body) {
    std::vector<std::string> lines = {"210 rock 1502b003 CD database entry follows (until "
                                      "terminating `.')",
                                      "# xmcd", "#", "DISCID=1502b003"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back(".");
    return lines;
}

class CddbFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These tests are about CDDB: the MusicBrainz lookup before it stays off.
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzName, "0");
        // Points the dialog at the loopback server for every test of the fixture; TearDown clears
        // it again.
        CddbServerOverride = {"127.0.0.1", Server.Port()};
        // Default script with an exact match (200) and its full entry, so each test changes only
        // the replies it is about.
        Script.QueryReply = {"200 rock 1502b003 Some Artist / Some Title"};
        Script.ReadReplies[kReadRock] =
            Entry({"DTITLE=Some Artist / Some Title", "DYEAR=1999", "TTITLE0=One", "TTITLE1=Two",
                   "TTITLE2=Three", "EXTD=", "EXTT0=", "PLAYORDER="});
    }
    void TearDown() override { CddbServerOverride = {}; }

    // Shows the dialog modally with the start timer and the error pause shortened, and returns
    // its result.
    int Run(TCddbForm& form) {
        // Starts the lookup at once instead of after 2000 ms.
        form.STimer->setInterval(0);
        form.PauseMs = 0;
        // If the dialog never closes, a failure is recorded and Cancel is pressed, so exec still
        // returns.
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, &form, [&form] {
            ADD_FAILURE() << "the dialog did not end";
            form.TransparentButton1Click();
        });
        safety.start(20000);
        return form.exec();
    }

    int RunScript(TCddbForm& form) {
        // Installs the script on the server before the dialog connects.
        UseScript(Server, Script);
        return Run(form);
    }

    // The log memo as plain text; the tests look for received lines after "> " and sent lines
    // after "< ".
    static std::string Log(const TCddbForm& form) {
        return form.Memo1->toPlainText().toStdString();
    }

    TTempHome Home; // the settings the dialog reads (CddbHello) start empty
    TFakeCddbServer Server;
    TCddbScript Script;
};

struct THelloCase {
    const char* Name;
    const char* Stored; // "CddbHello"; nullptr: not stored
    std::string Hello;  // the hello the server receives
};

class CddbFormHello : public CddbFormTest, public ::testing::WithParamInterface<THelloCase> {};

} // namespace

TEST_P(CddbFormHello, TheSettingNamesUserAndHostOfTheHello) {
    const THelloCase& c = GetParam();
    // Written only when the case has a value; NotStored keeps TTempHome's empty settings.
    if (c.Stored)
        WriteSettingValue(TRegistryRoot::CurrentUser, SettingsKey, CddbHelloName,
                          std::string(c.Stored));
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(RunScript(form), QDialog::Accepted);
    ASSERT_FALSE(Server.Received.empty());
    // The first line the server receives is the hello.
    EXPECT_EQ(Server.Received[0], c.Hello);
    // The hello also appears in the log as a sent line.
    EXPECT_NE(Log(form).find("< " + c.Hello), std::string::npos);
    EXPECT_TRUE(form.Result().Complete);
}

// Only an address with a single @, a user part and no spaces or control characters is split into
// user and host; every other stored value, empty included, falls back to CddbHelloLine(), so a CR
// LF in the setting never reaches the server as a command.
INSTANTIATE_TEST_SUITE_P(
    Settings, CddbFormHello,
    ::testing::Values(THelloCase{"NotStored", nullptr, CddbHelloLine()},
                      THelloCase{"Empty", "", CddbHelloLine()},
                      THelloCase{"EMail", "someone@example.org",
                                 "cddb hello someone example.org smr v1.0"},
                      THelloCase{"WithSpace", "some one@example.org", CddbHelloLine()},
                      THelloCase{"TwoAts", "a@b@example.org", CddbHelloLine()},
                      THelloCase{"NoUser", "@example.org", CddbHelloLine()},
                      THelloCase{"ControlCharacter", "me@exa\tmple.org", CddbHelloLine()},
                      THelloCase{"InjectedCommand", "me@host\r\nquit", CddbHelloLine()}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST_F(CddbFormTest, RefusedHelloShowsTheServersOwnTextAndEndsWithCancel) {
    // A 431 reply refuses the hello.
    Script.HelloReply = "431 No valid e-mail address given in hello; see gnudb.org";
    UseScript(Server, Script);
    auto line = Server.OnClientLine;
    // Wraps the script's line handler so the server closes right after answering the hello.
    Server.OnClientLine = [this, line](const std::string& text) {
        line(text);
        if (text.rfind("cddb hello", 0) == 0)
            Server.CloseClient(); // as gnudb does after refusing
    };
    TCddbForm form(ThreeTracks());
    EXPECT_EQ(Run(form), QDialog::Rejected);
    // The status shows the server's text without its code.
    EXPECT_EQ(form.status->text().toStdString(),
              "No valid e-mail address given in hello; see gnudb.org");
    // Only the hello was sent; nothing follows the refusal.
    EXPECT_EQ(Server.Received.size(), 1u);
    EXPECT_FALSE(form.Result().Complete);
}

TEST_F(CddbFormTest, CreationResetsTheLookupAndBuildsTheQuery) {
    // Stale state in the global CddbLookup, which creating the form must reset.
    CddbLookup.CddbState = csDone;
    CddbLookup.EntryLines = {"stale"};
    TCddbForm form(ThreeTracks());
    EXPECT_EQ(CddbLookup.CddbState, csIdle);
    EXPECT_TRUE(CddbLookup.EntryLines.empty());
    EXPECT_EQ(CddbLookup.CddbTrackCount, 3);
    // The query arguments are built from the TOC at construction, before any connection.
    EXPECT_EQ(CddbLookup.QueryArgs, kQueryArgs);
    EXPECT_EQ(form.windowTitle().toStdString(), "CDDB Query");
    EXPECT_EQ(form.status->text().toStdString(), "IDLE");
    EXPECT_EQ(form.STimer->interval(), 2000);
    // The timer is set to 2000 ms but not started until the dialog is shown.
    EXPECT_FALSE(form.STimer->isActive());
    EXPECT_EQ(form.CddbClient->TimeOut(), 5000);
    EXPECT_TRUE(form.ResultTitles.empty());
    EXPECT_TRUE(form.ResultDiscTitle.empty());
}

TEST_F(CddbFormTest, ShowingStartsTheTimerAndPicksTheServer) {
    TCddbForm form(ThreeTracks());
    // show() alone starts the timer and picks the server; no exec is needed.
    form.show();
    EXPECT_EQ(form.status->text().toStdString(), "Connecting ...");
    EXPECT_EQ(CddbLookup.CddbState, csConnecting);
    EXPECT_TRUE(form.STimer->isActive());
    EXPECT_EQ(form.Host(), "127.0.0.1");
    EXPECT_EQ(form.Port(), Server.Port());
    // Cancel closes the dialog so no lookup outlives the test.
    form.TransparentButton1Click();
}

TEST_F(CddbFormTest, ExactMatchRunsHelloQueryReadQuitAndEndsWithOk) {
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(RunScript(form), QDialog::Accepted);
    // The full exchange: hello, protocol level, query, read of the exact match, quit.
    EXPECT_EQ(Server.Received,
              (std::vector<std::string>{CddbHelloLine(), "proto 6", "cddb query " + kQueryArgs,
                                        kReadRock, "quit"}));
    EXPECT_EQ(form.status->text().toStdString(), "IDLE");
    // After OK the shared lookup state is back at csIdle.
    EXPECT_EQ(CddbLookup.CddbState, csIdle);
    const TCddbResult result = form.Result();
    EXPECT_TRUE(result.Complete);
    EXPECT_EQ(result.DiscTitle, "Some Artist / Some Title");
    ASSERT_EQ(result.Titles.size(), 3u);
    EXPECT_EQ(result.Titles[0], "One");
    EXPECT_EQ(result.Titles[1], "Two");
    EXPECT_EQ(result.Titles[2], "Three");
    // The exact-match line is the entry's first line.
    ASSERT_FALSE(CddbLookup.EntryLines.empty());
    EXPECT_EQ(CddbLookup.EntryLines[0], "200 rock 1502b003 Some Artist / Some Title");
    // The log: every line received, the hello and the query; not the read or quit.
    const std::string log = Log(form);
    EXPECT_NE(log.find("> " + Script.Greeting), std::string::npos);
    EXPECT_NE(log.find("< " + CddbHelloLine()), std::string::npos);
    EXPECT_NE(log.find("< cddb query " + kQueryArgs), std::string::npos);
    EXPECT_NE(log.find("> TTITLE2=Three"), std::string::npos);
    EXPECT_NE(log.find("> ."), std::string::npos);
    // Read and quit are sent but never logged.
    EXPECT_EQ(log.find("< cddb read"), std::string::npos);
    EXPECT_EQ(log.find("quit"), std::string::npos);
}

TEST_F(CddbFormTest, InexactMatchesAreListedInOrderAndTheChosenOneIsRead) {
    // A 211 list of two matches ended by "."; the second carries a non-ASCII byte.
    Script.QueryReply = {"211 Found inexact matches, list follows (until terminating `.')",
                         "rock 1502b003 First Artist / First Title",
                         "misc 1502b0ff Caf\xE9 Band / Second Title", "."};
    Script.ReadReplies["cddb read misc 1502b0ff"] = Entry(
        {"DTITLE=Caf\xE9 Band / Second Title", "TTITLE0=Un", "TTITLE1=Deux", "TTITLE2=Trois"});
    std::vector<std::string> listed;
    // Runs when the chooser opens: records the listed lines, then double-clicks the second one
    // (index 1).
    TChooserDriver driver([&](TForm2& chooser) {
        listed = ChooserLines(chooser);
        DoubleClickLine(chooser, 1);
    });
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(RunScript(form), QDialog::Accepted);
    EXPECT_TRUE(driver.Seen);
    // Lines appear in server order, already decoded to Unicode.
    EXPECT_EQ(listed, (std::vector<std::string>{"rock 1502b003 First Artist / First Title",
                                                "misc 1502b0ff Caf\u00E9 Band / Second Title"}));
    // Index 3 comes after hello, proto and query.
    EXPECT_EQ(Server.Received[3], "cddb read misc 1502b0ff");
    const TCddbResult result = form.Result();
    EXPECT_TRUE(result.Complete);
    EXPECT_EQ(result.DiscTitle, "Caf\u00E9 Band / Second Title");
    EXPECT_EQ(result.Titles[1], "Deux");
}

TEST_F(CddbFormTest, AFloodOfMatchesIsListedUpToItsLimit) {
    Script.QueryReply = {"211 inexact"};
    // 1000 match lines, more than the chooser takes.
    for (int i = 0; i < 1000; ++i)
        Script.QueryReply.push_back("misc " + std::to_string(10000000 + i) + " A / B");
    Script.QueryReply.push_back(".");
    int listed = 0;
    TChooserDriver driver([&](TForm2& chooser) {
        listed = chooser.ListBox1->count();
        // Escape in the chooser cancels the whole lookup.
        QTest::keyClick(chooser.ListBox1, Qt::Key_Escape);
    });
    TCddbForm form(ThreeTracks());
    EXPECT_EQ(RunScript(form), QDialog::Rejected);
    // The list is cut at kMaxMatchLines.
    EXPECT_EQ(listed, static_cast<int>(TCddbLookup::kMaxMatchLines));
}

TEST_F(CddbFormTest, EscapeInTheChooserEndsTheLookupWithCancel) {
    Script.QueryReply = {"211 inexact", "rock 1502b003 A / B", "."};
    TChooserDriver driver(
        [](TForm2& chooser) { QTest::keyClick(chooser.ListBox1, Qt::Key_Escape); });
    TCddbForm form(ThreeTracks());
    EXPECT_EQ(RunScript(form), QDialog::Rejected);
    EXPECT_TRUE(driver.Seen);
    EXPECT_EQ(Server.Received.size(), 3u); // hello, proto and query; no read
    EXPECT_FALSE(form.Result().Complete);
}

struct TFailureCase {
    const char* Name;
    std::string Greeting, HelloReply;
    std::vector<std::string> QueryReply;
    // The status text expected after the failure.
    const char* Status;
    size_t CommandsSent; // lines the client sent before it gave up
};

class CddbFormFailure : public CddbFormTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(CddbFormFailure, ShowsItsStatusAndEndsWithCancel) {
    const TFailureCase& c = GetParam();
    // Empty fields keep SetUp's defaults.
    if (!c.Greeting.empty())
        Script.Greeting = c.Greeting;
    if (!c.HelloReply.empty())
        Script.HelloReply = c.HelloReply;
    if (!c.QueryReply.empty())
        Script.QueryReply = c.QueryReply;
    TCddbForm form(ThreeTracks());
    EXPECT_EQ(RunScript(form), QDialog::Rejected);
    EXPECT_EQ(form.status->text().toStdString(), c.Status);
    // Lines received before the client gave up: 0 after a full greeting, 1 after a refused hello,
    // 3 once hello, proto and query were sent.
    EXPECT_EQ(Server.Received.size(), c.CommandsSent);
    EXPECT_FALSE(form.Result().Complete);
}

// Every failure ends with Cancel; a 433 inside the match list is treated like a 433 greeting.
INSTANTIATE_TEST_SUITE_P(
    Replies, CddbFormFailure,
    ::testing::Values(
        TFailureCase{
            "NoMatch", "", "", {"202 No match for disc ID 1502b003."}, "Disc not found.", 3},
        TFailureCase{"ServerFullGreeting",
                     "433 No connections allowed: 60 users",
                     "",
                     {},
                     "Server Full. Try again later !",
                     0},
        TFailureCase{"SyntaxErrorToHello",
                     "",
                     "500 Command syntax error",
                     {},
                     "Syntax error in protocol.",
                     1},
        TFailureCase{"SyntaxErrorToQuery",
                     "",
                     "",
                     {"500 Command syntax error"},
                     "Syntax error in protocol.",
                     3},
        TFailureCase{"ServerFullInTheMatchList",
                     "",
                     "",
                     {"211 inexact", "rock 1502b003 A / B", "433 full now"},
                     "Server Full. Try again later !",
                     3}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST_F(CddbFormTest, RefusedConnectionShowsConnectionError) {
    quint16 unused;
    {
        // Port 0 lets the system pick a free port; probe closes at the end of the scope, so
        // nothing listens there when the dialog connects.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        unused = probe.serverPort();
    }
    CddbServerOverride.Port = unused;
    TCddbForm form(ThreeTracks());
    EXPECT_EQ(Run(form), QDialog::Rejected);
    EXPECT_EQ(form.status->text().toStdString(), "Connection error.");
}

TEST_F(CddbFormTest, SilentServerTimesOutWithConnectionError) {
    Server.OnClientConnected = [] {}; // never greets
    TCddbForm form(ThreeTracks());
    // The time-out is shortened (injected; 5000 ms in the program) once the connection is up,
    // so that a slow machine cannot make the connect itself time out.
    auto connected = form.CddbClient->OnConnect;
    // Wraps the connect handler: the original runs first, then the time-out drops to 20 ms.
    form.CddbClient->OnConnect = [&form, connected](TLineClient& sender, TLineSocket& socket) {
        connected(sender, socket);
        form.CddbClient->SetTimeOut(20);
    };
    EXPECT_EQ(Run(form), QDialog::Rejected);
    EXPECT_EQ(form.status->text().toStdString(), "Connection error.");
    // Exactly one connection was made before the time-out ended the lookup.
    EXPECT_EQ(Server.Connections, 1);
}

TEST_F(CddbFormTest, TimeOutNoticeWithoutAnErrorIsIgnored) {
    // A socket that reports no error and drops writes, so a time-out notice arrives with no
    // failure behind it.
    struct TQuietSocket : TLineSocket {
        int ErrorCode() const override { return leNone; }
        void WriteLine(const std::string&) override {}
    } socket;
    TCddbForm form(ThreeTracks());
    form.show();
    // With leNone the notice changes nothing: status and visibility stay as they were.
    form.CddbClientTimeOut(socket);
    EXPECT_EQ(form.status->text().toStdString(), "Connecting ...");
    EXPECT_TRUE(form.isVisible());
    form.TransparentButton1Click();
}

TEST_F(CddbFormTest, CancelDuringTheStartDelayEndsBeforeAnyConnection) {
    TCddbForm form(ThreeTracks());
    form.PauseMs = 0;
    // The start timer keeps its 2000 ms; Cancel comes first.
    QTimer::singleShot(0, &form, [&form] {
        EXPECT_TRUE(form.STimer->isActive());
        form.TransparentButton1->click();
    });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    EXPECT_FALSE(form.STimer->isActive());
    // No client was ever created.
    EXPECT_EQ(form.CddbClient, nullptr);
    // Lets any late connect run before the connections are counted.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(Server.Connections, 0);
}

TEST_F(CddbFormTest, CancelWhileConnectedClosesTheConnection) {
    Server.OnClientConnected = [] {}; // silent: the user gives up
    TCddbForm form(ThreeTracks());
    form.STimer->setInterval(0);
    TChooserDriver unused([](TForm2&) {});
    // Polls every millisecond until the server holds the connection and the lookup holds a socket,
    // then cancels.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        if (Server.Connections == 1 && CddbLookup.CddbSocket)
            form.TransparentButton1Click();
    });
    poll.start(1);
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    // Cancel must close the socket so the server sees its client gone.
    ASSERT_TRUE(RunUntil([this] { return Server.ClientGone; }));
    EXPECT_FALSE(form.Result().Complete);
}

// Where the server closes the connection, and whether the entry was complete by then.
struct TCloseCase {
    const char* Name;
    // Sets the server and script up for this close point.
    std::function<void(TFakeCddbServer&, TCddbScript&)> Arrange;
    // Whether the lookup should end with a complete entry.
    bool Complete;
};

class CddbFormEarlyClose : public CddbFormTest, public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(CddbFormEarlyClose, AlwaysEndsWithOkAndKeepsOnlyACompleteEntry) {
    GetParam().Arrange(Server, Script);
    TCddbForm form(ThreeTracks());
    // Every early close ends with OK and status IDLE; only Complete differs.
    EXPECT_EQ(Run(form), QDialog::Accepted);
    EXPECT_EQ(form.status->text().toStdString(), "IDLE");
    EXPECT_EQ(form.Result().Complete, GetParam().Complete);
}

namespace {

// Installs script, then closes the connection right after the reply to the command that
// begins with `after` (or after the greeting when it is empty).
void CloseAfter(TFakeCddbServer& server, TCddbScript& script, const std::string& after) {
    // Installs the script, then wraps both handlers it set, so the scripted reply goes out before
    // the close.
    UseScript(server, script);
    auto connected = server.OnClientConnected;
    auto line = server.OnClientLine;
    server.OnClientConnected = [&server, connected, after] {
        connected();
        if (after.empty())
            server.CloseClient();
    };
    server.OnClientLine = [&server, line, after](const std::string& text) {
        line(text);
        // rfind with position 0 matches only a prefix of the received line.
        if (!after.empty() && text.rfind(after, 0) == 0)
            server.CloseClient();
    };
}

} // namespace

// Complete is true only where the whole entry, with its terminating "." line, arrived: right after
// the read reply or after quit.
INSTANTIATE_TEST_SUITE_P(
    Points, CddbFormEarlyClose,
    ::testing::Values(
        TCloseCase{"AtOnce",
                   [](TFakeCddbServer& s, TCddbScript&) {
                       // Closes before even the greeting.
                       s.OnClientConnected = [&s] { s.CloseClient(); };
                   },
                   false},
        TCloseCase{"AfterGreeting",
                   [](TFakeCddbServer& s, TCddbScript& c) { CloseAfter(s, c, ""); }, false},
        TCloseCase{"AfterHello",
                   [](TFakeCddbServer& s, TCddbScript& c) { CloseAfter(s, c, "cddb hello"); },
                   false},
        TCloseCase{"AfterProto",
                   [](TFakeCddbServer& s, TCddbScript& c) { CloseAfter(s, c, "proto"); }, false},
        TCloseCase{"AfterQuery",
                   [](TFakeCddbServer& s, TCddbScript& c) {
                       // No read reply is scripted; the server closes after answering the query.
                       c.ReadReplies.clear();
                       CloseAfter(s, c, "cddb query");
                   },
                   false},
        TCloseCase{"InTheMatchList",
                   [](TFakeCddbServer& s, TCddbScript& c) {
                       c.QueryReply = {"211 inexact", "rock 1502b003 A / B"}; // no "."
                       CloseAfter(s, c, "cddb query");
                   },
                   false},
        TCloseCase{"InTheMiddleOfTheEntry",
                   [](TFakeCddbServer& s, TCddbScript& c) {
                       auto& entry = c.ReadReplies[kReadRock];
                       // Removes the last four lines of the entry, the "." among them.
                       entry.erase(entry.end() - 4, entry.end()); // no "." and no TTITLE2
                       CloseAfter(s, c, "cddb read");
                   },
                   false},
        TCloseCase{"BeforeTheLastLineEnd",
                   [](TFakeCddbServer& s, TCddbScript& c) {
                       UseScript(s, c);
                       auto line = s.OnClientLine;
                       s.OnClientLine = [&s, line](const std::string& text) {
                           if (text != kReadRock)
                               return line(text);
                           s.SendLines({"210 rock 1502b003 entry follows", "TTITLE0=One"});
                           s.Send("."); // the "." never gets its line end
                           s.CloseClient();
                       };
                   },
                   false},
        TCloseCase{"RightAfterTheEntryWithoutWaitingForQuit",
                   [](TFakeCddbServer& s, TCddbScript& c) { CloseAfter(s, c, "cddb read"); }, true},
        TCloseCase{"AfterQuit", [](TFakeCddbServer& s, TCddbScript& c) { UseScript(s, c); }, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST_F(CddbFormTest, ServerClosingWhileTheChooserIsOpenEndsWithNothingToStore) {
    // Two matches, so the chooser opens.
    Script.QueryReply = {"211 inexact", "rock 1502b003 A / B", "misc 1502b004 C / D", "."};
    UseScript(Server, Script);
    auto line = Server.OnClientLine;
    Server.OnClientLine = [this, line](const std::string& text) {
        line(text);
        if (text.rfind("cddb query", 0) == 0)
            Server.CloseClient();
    };
    // The user takes a line after the server has gone.
    TChooserDriver driver([](TForm2& chooser) { DoubleClickLine(chooser, 1); });
    TCddbForm form(ThreeTracks());
    // The read goes nowhere: the dialog still ends with OK but keeps nothing.
    EXPECT_EQ(Run(form), QDialog::Accepted);
    EXPECT_TRUE(driver.Seen);
    EXPECT_EQ(form.status->text().toStdString(), "IDLE");
    EXPECT_FALSE(form.Result().Complete);
}

// TTITLE1 must not take the lines of TTITLE10 to TTITLE19, whose keys begin with it.
TEST_F(CddbFormTest, TitlesOfTracksTwoAndElevenToTwentyAreToldApart) {
    std::vector<std::string> body;
    // Title i is "Song i+1": TTITLE0 is Song 1, TTITLE19 is Song 20.
    for (int i = 0; i < 20; ++i)
        body.push_back("TTITLE" + std::to_string(i) + "=Song " + std::to_string(i + 1));
    Script.QueryReply = {"200 rock 140fa014 Many / Songs"};
    Script.ReadReplies = {{"cddb read rock 140fa014", Entry(body)}};
    // 20 tracks of one minute each.
    TCddbForm form(Tracks(20));
    ASSERT_EQ(RunScript(form), QDialog::Accepted);
    const TCddbResult result = form.Result();
    ASSERT_EQ(result.Titles.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(result.Titles[i], "Song " + std::to_string(i + 1)) << i;
}

TEST_F(CddbFormTest, TitlesSplitOverTwoLinesKeepTheirFirstLine) {
    Script.ReadReplies[kReadRock] =
        Entry({"DTITLE=Some Artist / Some Title", "TTITLE0=A very long first title that the ",
               "TTITLE0=server continued", "TTITLE1=Second title, also ", "TTITLE1=continued"});
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(RunScript(form), QDialog::Accepted);
    const TCddbResult result = form.Result();
    EXPECT_TRUE(result.Complete);
    // Of the two TTITLE0 lines only the first is kept.
    EXPECT_EQ(result.Titles[0], "A very long first title that the ");
    EXPECT_EQ(result.Titles[1], "Second title, also ");
    EXPECT_FALSE(result.Titles[2].has_value()); // no TTITLE2: the track keeps its title
}

TEST_F(CddbFormTest, Latin1TextsArriveAsUnicode) {
    // Single-byte server texts are read as Latin-1 and come out as Unicode.
    Script.QueryReply = {"200 rock 1502b003 Bj\xF6rk / Homog\xE9nic"};
    Script.ReadReplies[kReadRock] =
        Entry({"TTITLE0=J\xF3ga", "TTITLE1=Unravel", "TTITLE2=B\xE2tard"});
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(RunScript(form), QDialog::Accepted);
    EXPECT_EQ(form.Result().DiscTitle, "Bj\u00F6rk / Homog\u00E9nic");
    EXPECT_EQ(form.Result().Titles[0], "J\u00F3ga");
    EXPECT_EQ(form.Result().Titles[2], "B\u00E2tard");
}

// After the hello the dialog asks for protocol level 6; the server's answer decides how its
// texts are read, and no answer stops the lookup.
struct TLevelCase {
    const char* Name;
    std::string ProtoReply;
    std::string DiscTitleBytes;          // as the server sends it, in the match line
    std::vector<std::string> TitleBytes; // TTITLE0 ... TTITLE2, as the server sends them
    std::string DiscTitle;               // as the lookup brings it
    std::vector<std::string> Titles;
};

class CddbFormLevel : public CddbFormTest, public ::testing::WithParamInterface<TLevelCase> {};

TEST_P(CddbFormLevel, TheServersAnswerToProto6DecidesHowItsTextsAreRead) {
    const TLevelCase& c = GetParam();
    // The proto reply under test; the rest of the exchange follows the default script.
    Script.ProtoReply = c.ProtoReply;
    Script.QueryReply = {"200 rock 1502b003 " + c.DiscTitleBytes};
    Script.ReadReplies[kReadRock] = Entry(
        {"TTITLE0=" + c.TitleBytes[0], "TTITLE1=" + c.TitleBytes[1], "TTITLE2=" + c.TitleBytes[2]});
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(RunScript(form), QDialog::Accepted);
    EXPECT_EQ(Server.Received,
              (std::vector<std::string>{CddbHelloLine(), "proto 6", "cddb query " + kQueryArgs,
                                        kReadRock, "quit"}));
    const TCddbResult result = form.Result();
    ASSERT_TRUE(result.Complete);
    EXPECT_EQ(result.DiscTitle, c.DiscTitle);
    EXPECT_EQ(result.Titles,
              (std::vector<std::optional<std::string>>{c.Titles[0], c.Titles[1], c.Titles[2]}));
    // The log shows the request, the answer and the texts as they were read.
    const std::string log = Log(form);
    // The request and its answer are adjacent log lines.
    EXPECT_NE(log.find("< proto 6\n> " + c.ProtoReply + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("> TTITLE0=" + c.Titles[0]), std::string::npos) << log;
}

// With kProtoAgreed, texts are read as UTF-8, and a single line that is not valid UTF-8 falls back
// to Latin-1 on its own. With 501, 502 or 500, everything is read as Latin-1, even byte pairs that
// would be valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Servers, CddbFormLevel,
    ::testing::Values(TLevelCase{"AgreedJapanese",
                                 TCddbScript::kProtoAgreed,
                                 "\u5BBF\u6728\u30CF\u30EB / \u6D77\u306E\u5149",
                                 {"\u6625\u306E\u6D77", "\u03A9\u03C1\u03B1", "\u041C\u0438\u0440"},
                                 "\u5BBF\u6728\u30CF\u30EB / \u6D77\u306E\u5149",
                                 {"\u6625\u306E\u6D77", "\u03A9\u03C1\u03B1",
                                  "\u041C\u0438\u0440"}},
                      TLevelCase{"AgreedWithOneLineNotInUtf8",
                                 TCddbScript::kProtoAgreed,
                                 "Bj\u00F6rk / \u6D77",
                                 {"J\xF3ga", "\u6625", "Caf\xE9 \xE6\x98"},
                                 "Bj\u00F6rk / \u6D77",
                                 {"J\u00F3ga", "\u6625", "Caf\u00E9 \u00E6\u02DC"}},
                      TLevelCase{"IllegalLevel",
                                 "501 Illegal protocol level.",
                                 "Bj\xF6rk / Homog\xE9nic",
                                 {"J\xF3ga", "Unravel", "B\xE2tard"},
                                 "Bj\u00F6rk / Homog\u00E9nic",
                                 {"J\u00F3ga", "Unravel", "B\u00E2tard"}},
                      TLevelCase{"AlreadyAtThatLevel",
                                 "502 Protocol level already 1.",
                                 "Bj\xF6rk / Homog\xE9nic",
                                 {"J\xF3ga", "\xC3\xA9", "B\xE2tard"},
                                 "Bj\u00F6rk / Homog\u00E9nic",
                                 {"J\u00F3ga", "\u00C3\u00A9", "B\u00E2tard"}},
                      TLevelCase{"NoProtoCommand",
                                 "500 Unrecognized command.",
                                 "Bj\xF6rk / Homog\xE9nic",
                                 {"J\xF3ga", "Unravel", "B\xE2tard"},
                                 "Bj\u00F6rk / Homog\u00E9nic",
                                 {"J\u00F3ga", "Unravel", "B\u00E2tard"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST_F(CddbFormTest, UnnamedRepliesGetNoReactionUntilTheServerCloses) {
    // A greeting with 200 (no hello expected by this client), then a refused query: the dialog
    // waits; the server's close ends it.
    Script.Greeting = "200 read-only greeting";
    UseScript(Server, Script);
    auto connected = Server.OnClientConnected;
    Server.OnClientConnected = [this, connected] {
        connected();
        // Replies the client never asked for, followed by the close.
        Server.SendLines({"403 Database entry is corrupt", "999 whatever", "20", "\x01\x02\x03"});
        Server.CloseClient();
    };
    TCddbForm form(ThreeTracks());
    // The server's close ends the dialog with OK.
    EXPECT_EQ(Run(form), QDialog::Accepted);
    // After a 200 greeting the client sends nothing, not even a hello.
    EXPECT_TRUE(Server.Received.empty());
    EXPECT_FALSE(form.Result().Complete);
}

TEST_F(CddbFormTest, ReadErrorIsKeptAsAnEntryLineAndNothingIsComplete) {
    // The read is refused with 401.
    Script.ReadReplies[kReadRock] = {"401 rock 1502b003 No such CD entry in database."};
    UseScript(Server, Script);
    auto line = Server.OnClientLine;
    Server.OnClientLine = [this, line](const std::string& text) {
        line(text);
        if (text == kReadRock)
            Server.CloseClient();
    };
    TCddbForm form(ThreeTracks());
    EXPECT_EQ(Run(form), QDialog::Accepted);
    EXPECT_FALSE(form.Result().Complete);
    // The refusal is still kept as the last entry line.
    EXPECT_EQ(CddbLookup.EntryLines.back(), "401 rock 1502b003 No such CD entry in database.");
}

TEST_F(CddbFormTest, HostileServerMegabyteLinesAndBinaryNeverCompleteAnEntry) {
    UseScript(Server, Script);
    auto line = Server.OnClientLine;
    Server.OnClientLine = [this, line](const std::string& text) {
        if (text != kReadRock)
            return line(text);
        Server.SendLines({"210 rock 1502b003 entry follows"});
        // 2 << 20 bytes, 2 MiB of 'A', in a single line.
        Server.Send(std::string(2 << 20, 'A') + "\r\n"); // a 2 MB line
        std::string binary(256 * 1024, '\0');
        for (size_t i = 0; i < binary.size(); ++i)
            binary[i] = static_cast<char>(i * 7);
        Server.Send(binary); // binary bytes, line feeds and all, and no "." line
        Server.CloseClient();
    };
    TCddbForm form(ThreeTracks());
    EXPECT_EQ(Run(form), QDialog::Accepted);
    EXPECT_FALSE(form.Result().Complete);
    for (const std::string& entry : CddbLookup.EntryLines)
        EXPECT_LE(entry.size(), 3 * TLineClient::kDefaultMaxLineLength); // decoded UTF-8
    EXPECT_LE(CddbLookup.EntryBytes, TCddbLookup::kMaxEntryBytes);
    // The log memo keeps at most 1001 blocks of at most 1024 characters each.
    EXPECT_LE(form.Memo1->document()->blockCount(), 1001);
    for (QTextBlock block = form.Memo1->document()->begin(); block.isValid(); block = block.next())
        EXPECT_LE(block.text().size(), 1024);
}

TEST_F(CddbFormTest, EndlessEntryIsNotKeptBeyondItsLimitAndNotStored) {
    UseScript(Server, Script);
    auto line = Server.OnClientLine;
    Server.OnClientLine = [this, line](const std::string& text) {
        if (text != kReadRock)
            return line(text);
        Server.SendLines({"210 rock 1502b003 entry follows", "TTITLE0=One"});
        std::string flood;
        for (int i = 0; i < 6000; ++i)
            flood += "EXTD=" + std::string(45, 'x') + "\r\n"; // 6000 lines, 300 kB
        Server.Send(flood);
        Server.SendLines({"."});
        Server.CloseClient();
    };
    TCddbForm form(ThreeTracks());
    // The user interface keeps running while the flood is read: a timer ticks in between.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // A 0 ms timer ticks whenever the event loop gets control; more than 3 ticks show the flood
    // was read in steps.
    ticker.start(0);
    EXPECT_EQ(Run(form), QDialog::Accepted);
    EXPECT_GT(ticks, 3);
    EXPECT_LE(CddbLookup.EntryBytes, TCddbLookup::kMaxEntryBytes);
    EXPECT_LE(CddbLookup.EntryLines.size(), TCddbLookup::kMaxEntryLines);
    EXPECT_FALSE(form.Result().Complete); // the "." came, but the entry was cut
}

TEST_F(CddbFormTest, DrippingServerStillCompletes) {
    UseScript(Server, Script);
    // The greeting goes out through Server.Drip instead of one write; the client must still build
    // the line and complete.
    Server.OnClientConnected = [this] { Server.Drip(Script.Greeting + "\r\n", 1); };
    TCddbForm form(ThreeTracks());
    EXPECT_EQ(Run(form), QDialog::Accepted);
    EXPECT_TRUE(form.Result().Complete);
}

TEST(CddbFormServer, TheSettingsChooseTheServerEachTimeADialogIsShown) {
    TTempHome home;
    // No override, so the stored setting picks the host from CddbServers.
    CddbServerOverride = {};
    struct TCase {
        const char* Stored;
        int Index;
    };
    // Stored indexes 0 to 10 are used as they are; 11, negative, non-numeric and empty values fall
    // back to entry 0.
    for (const TCase& c : {TCase{nullptr, 0}, TCase{"3", 3}, TCase{"10", 10}, TCase{"11", 0},
                           TCase{"-3", 0}, TCase{"abc", 0}, TCase{"", 0}}) {
        if (c.Stored)
            WriteSettingValue(TRegistryRoot::CurrentUser, SettingsKey, CddbServerName,
                              std::string(c.Stored));
        TCddbForm form(ThreeTracks());
        form.show();
        EXPECT_EQ(form.Host(), CddbServers[c.Index]) << (c.Stored ? c.Stored : "(none)");
        // The port is 8880 whatever the index.
        EXPECT_EQ(form.Port(), 8880);
        form.TransparentButton1Click();
    }
}

TEST(CddbFormServer, TheCommandLinesServerReplacesTheTablesForTheRun) {
    TTempHome home;
    WriteSettingValue(TRegistryRoot::CurrentUser, SettingsKey, CddbServerName, std::string("4"));
    // The override beats the stored index 4, for host and port alike.
    CddbServerOverride = {"cddb.example.org", 18880};
    TCddbForm form(ThreeTracks());
    form.show();
    EXPECT_EQ(form.Host(), "cddb.example.org");
    EXPECT_EQ(form.Port(), 18880);
    form.TransparentButton1Click();
    // Cleared so later tests read the settings again.
    CddbServerOverride = {};
}
