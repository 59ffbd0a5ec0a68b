// A small CDDB server for the tests: listens on a free loopback port, takes one client at a time,
// records every line the client sends and answers as each test scripts it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <vector>

class TFakeCddbServer : public QObject {
public:
    TFakeCddbServer();
    ~TFakeCddbServer() override;

    quint16 Port() const { return FServer.serverPort(); }

    // Script hooks: a client connected; the client sent a line (without its CR LF).
    std::function<void()> OnClientConnected;
    std::function<void(const std::string& line)> OnClientLine;

    // Sends bytes as they are / each text followed by CR LF.
    void Send(const std::string& bytes);
    void SendLines(const std::vector<std::string>& lines);
    // Sends bytes one at a time, one every intervalMs, then runs then (if set).
    void Drip(const std::string& bytes, int intervalMs, std::function<void()> then = nullptr);
    // Closes the connection once what was sent has gone out.
    void CloseClient();

    // The lines the client sent, in order, and its raw bytes.
    std::vector<std::string> Received;
    std::string RawReceived;
    int Connections = 0;
    bool ClientGone = false; // the client closed or dropped the connection

private:
    void Accept();
    void Read();

    QTcpServer FServer;
    QPointer<QTcpSocket> FClient;
    std::string FPartial;
    QTimer FDrip;
    std::string FDripBytes;
    std::function<void()> FDripThen;
};

// A well-behaved CDDB conversation, changed per test.
struct TCddbScript {
    std::string Greeting = "201 test.example CDDBP server v1.5 ready at Sun Dec 13 00:00:00 2026";
    std::string HelloReply = "200 Hello and welcome smruser running smr v1.0";
    // The reply to "proto 6": a server that stays at level 1 and sends ISO-8859-1 unless a test
    // sets the level-6 answer, kProtoAgreed, after which its texts are UTF-8.
    std::string ProtoReply = "501 Illegal protocol level.";
    static constexpr const char* kProtoAgreed = "201 OK, CDDB protocol level now: 6";
    // The reply to "cddb query ..." (all lines, with the terminating "." where the reply has one).
    std::vector<std::string> QueryReply;
    // Replies to "cddb read <category> <discid>", by that command text.
    std::map<std::string, std::vector<std::string>> ReadReplies;
    std::string QuitReply = "230 test.example Closing connection.  Goodbye.";
    bool CloseOnQuit = true;
};

// Makes server answer as script says.
void UseScript(TFakeCddbServer& server, const TCddbScript& script);

// Runs the Qt event loop until done() holds; false when it did not within a generous safety
// limit (which only keeps a broken test from hanging; no test relies on the time).
bool RunUntil(const std::function<bool()>& done, int safetyMs = 20000);
