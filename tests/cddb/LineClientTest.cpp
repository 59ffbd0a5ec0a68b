/*
 * Checks the line client against the fake CDDB server. The fixture aims a fresh client at the
 * server's loopback port and records each notice as text in Events: connect with its error code,
 * each line, disconnect, and time-out with its code. Received lines also go to Lines. Each test
 * scripts the server through OnClientConnected, opens the client, and spins the event loop with
 * RunUntil until an expected notice shows. It then checks the order of notices, how lines are
 * split and cut, errors, time-outs, and delivery during nested event loops and after a close
 * inside a handler.
 */
#include "platform/LineClient.h"
#include "FakeCddbServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// A line client connected to the fake server, with every notice recorded in order.
class LineClientTest : public ::testing::Test {
protected:
    // Handlers are set before any test calls Open; a test that replaces one keeps the recording
    // done by the others.
    void SetUp() override {
        Client = CreateLineClient();
        Client->SetHost("127.0.0.1");
        Client->SetPort(Server.Port());
        Client->OnConnect = [this](TLineClient&, TLineSocket& socket) {
            Events.push_back("connect " + std::to_string(socket.ErrorCode()));
        };
        Client->OnLineReceived = [this](TLineSocket&, const std::string& line) {
            Lines.push_back(line);
            Events.push_back("line");
        };
        Client->OnDisconnect = [this](TLineClient&) { Events.push_back("disconnect"); };
        Client->OnTimeOut = [this](TLineClient&, TLineSocket& socket) {
            Events.push_back("timeout " + std::to_string(socket.ErrorCode()));
        };
    }

    bool Has(const std::string& event) const {
        return std::find(Events.begin(), Events.end(), event) != Events.end();
    }

    TFakeCddbServer Server;
    std::unique_ptr<TLineClient> Client;
    std::vector<std::string> Events;
    std::vector<std::string> Lines;
};

} // namespace

TEST_F(LineClientTest, DeliversLinesWithoutLineEndsThenTheDisconnect) {
    Server.OnClientConnected = [this] {
        // Lines end in CR LF or a bare LF; the control and high bytes must pass through unchanged,
        // and "unfinished" has no line end before the close.
        Server.Send("201 ready\r\nsecond line\r\nLF only\nbinary \x01\xff\r\n");
        // The length 20 is given because the literal holds a NUL, where a constructor without a
        // length would stop.
        Server.Send(std::string("nul\0byte\r\nunfinished", 20));
        Server.CloseClient();
    };
    Client->Open();
    ASSERT_TRUE(RunUntil([this] { return Has("disconnect"); }));
    EXPECT_EQ(Lines, (std::vector<std::string>{"201 ready", "second line", "LF only",
                                               "binary \x01\xff", std::string("nul\0byte", 8)}));
    // The connect comes first, every line before the end, and the unfinished line is dropped.
    EXPECT_EQ(Events.front(), "connect 0");
    EXPECT_EQ(Events.back(), "disconnect");
    // Seven events: one connect, five lines and one disconnect.
    EXPECT_EQ(Events.size(), 7u);
    EXPECT_FALSE(Client->IsOpen());
}

TEST_F(LineClientTest, WriteLineAppendsCrLfAndSendsAtOnce) {
    Client->OnConnect = [](TLineClient&, TLineSocket& socket) {
        socket.WriteLine("cddb hello a b c d");
    };
    Client->Open();
    ASSERT_TRUE(RunUntil([this] { return !Server.Received.empty(); }));
    EXPECT_EQ(Server.RawReceived, "cddb hello a b c d\r\n");
}

TEST_F(LineClientTest, RefusedConnectionIsReportedThroughTheConnectNotice) {
    // The listener on a system-chosen port closes at the end of the block, which leaves a port
    // that most likely refuses a connect.
    quint16 unused;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        unused = probe.serverPort();
    }
    Client->SetPort(unused);
    Client->Open();
    ASSERT_TRUE(RunUntil([this] { return !Events.empty(); }));
    // A refused connect comes only as a connect notice carrying leConnectionRefused; no disconnect
    // follows.
    EXPECT_EQ(Events, std::vector<std::string>{"connect " + std::to_string(leConnectionRefused)});
    EXPECT_FALSE(Client->IsOpen());
}

TEST_F(LineClientTest, OpenFailsAtOnceWithoutHostOrPortOrWhenOpen) {
    Client->SetHost("");
    EXPECT_THROW(Client->Open(), ELineClientError);
    Client->SetHost("127.0.0.1");
    Client->SetPort(0);
    EXPECT_THROW(Client->Open(), ELineClientError);
    Client->SetPort(Server.Port());
    Client->Open();
    EXPECT_THROW(Client->Open(), ELineClientError);
    // Open throws for a missing host or port and for a second Open; a successful Open delivers no
    // notice before it returns.
    EXPECT_TRUE(Events.empty()); // nothing is delivered from inside Open
}

TEST_F(LineClientTest, SilentServerTimesOutWithAnErrorCodeAndStaysConnected) {
    // An injected short time-out (the default is 5000 ms), from the moment the connection is
    // up, so that a slow machine cannot make the connect itself time out.
    auto connected = Client->OnConnect;
    Client->OnConnect = [this, connected](TLineClient& sender, TLineSocket& socket) {
        connected(sender, socket);
        Client->SetTimeOut(30);
    };
    Client->Open();
    ASSERT_TRUE(RunUntil([this] { return Has("timeout " + std::to_string(leTimedOut)); }));
    EXPECT_EQ(Events.front(), "connect 0");
    EXPECT_EQ(Client->TimeOut(), 30);
    EXPECT_TRUE(Client->IsOpen());
    // The connection still works after the time-out.
    Server.SendLines({"still here"});
    ASSERT_TRUE(RunUntil([this] { return !Lines.empty(); }));
    EXPECT_EQ(Lines[0], "still here");
}

TEST_F(LineClientTest, OverLongLinesAreCutAndTheirRestDropped) {
    // With a limit of 16, the 20-character first line keeps its first 16 characters and the 3 MB
    // run of x gives one line of 16 once its line end arrives; "ok" and "end" show that reading
    // resumes after each cut.
    Client->SetMaxLineLength(16);
    Server.OnClientConnected = [this] {
        Server.Send("0123456789ABCDEFGHIJ\r\nok\r\n");
        Server.Send(std::string(3 << 20, 'x')); // three megabytes without a line end
        Server.Send("\r\nend\r\n");
        Server.CloseClient();
    };
    Client->Open();
    ASSERT_TRUE(RunUntil([this] { return Has("disconnect"); }));
    EXPECT_EQ(Lines,
              (std::vector<std::string>{"0123456789ABCDEF", "ok", std::string(16, 'x'), "end"}));
}

TEST_F(LineClientTest, EndlessLineKeepsMemoryBoundedAndStillEnds) {
    Server.OnClientConnected = [this] {
        // Four megabytes with no line end must still give exactly one line of
        // kDefaultMaxLineLength bytes and then the disconnect.
        Server.Send(std::string(4 << 20, '\xff')); // never a line end
        Server.CloseClient();
    };
    Client->Open();
    ASSERT_TRUE(RunUntil([this] { return Has("disconnect"); }));
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].size(), TLineClient::kDefaultMaxLineLength);
}

TEST_F(LineClientTest, DripFedLineArrivesWhole) {
    Server.OnClientConnected = [this] {
        // One byte per millisecond, so the line arrives across many reads; the close is sent only
        // after the last byte.
        Server.Drip("201 slow server\r\n", 1, [this] { Server.CloseClient(); });
    };
    Client->Open();
    ASSERT_TRUE(RunUntil([this] { return Has("disconnect"); }));
    EXPECT_EQ(Lines, std::vector<std::string>{"201 slow server"});
}

TEST_F(LineClientTest, NoticesWaitWhileAHandlerRunsANestedEventLoop) {
    // depth counts handler calls running at once; deepest stays 1 only if no notice is delivered
    // while the handler for "first" runs its nested loops.
    int depth = 0, deepest = 0;
    Server.OnClientConnected = [this] { Server.SendLines({"first"}); };
    Client->OnLineReceived = [&](TLineSocket&, const std::string& line) {
        ++depth;
        deepest = std::max(deepest, depth);
        Lines.push_back(line);
        if (line == "first") {
            // As a modal chooser does: the server sends more and closes meanwhile.
            Server.SendLines({"second", "third"});
            Server.CloseClient();
            // Waits in a nested loop until the server sees the close, so "second", "third" and the
            // end of the connection have all been sent meanwhile.
            RunUntil([this] { return Server.ClientGone; });
            // Give the socket every chance to report within this nested loop.
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        --depth;
    };
    Client->Open();
    ASSERT_TRUE(RunUntil([this] { return Has("disconnect"); }));
    // The held-back lines and the disconnect are delivered after the handler returns, in order.
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(Lines, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(LineClientTest, CloseInsideAHandlerStopsEveryFurtherNotice) {
    Server.OnClientConnected = [this] {
        Server.SendLines({"one", "two", "three"});
        Server.CloseClient();
    };
    Client->OnLineReceived = [this](TLineSocket&, const std::string& line) {
        Lines.push_back(line);
        // Closing from the first line's handler must keep the two lines already sent and the
        // disconnect from being delivered.
        Client->Close();
    };
    Client->Open();
    ASSERT_TRUE(RunUntil([this] { return Server.ClientGone; }));
    // Extra rounds of event processing give any stray notice the chance to show up before the
    // checks.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(Lines, std::vector<std::string>{"one"});
    EXPECT_FALSE(Has("disconnect"));
}
