/*
 * A one-client fake CDDB server on a local TCP port, run entirely by the Qt event loop, so a test
 * must pump events, for example with RunUntil, for anything to happen. Accept takes the first
 * connection and aborts others while it is held. Read cuts the client's bytes into CRLF lines,
 * records them and hands each to OnClientLine. Send, SendLines and Drip answer the client.
 * UseScript fills both callbacks from a TCddbScript, so the server answers hello, proto, query,
 * read and quit as scripted.
 */
#include "FakeCddbServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>

TFakeCddbServer::TFakeCddbServer() {
    // Port 0 lets the system pick a free port, which the tests pass on through CddbServerOverride.
    FServer.listen(QHostAddress::LocalHost, 0);
    connect(&FServer, &QTcpServer::newConnection, this, &TFakeCddbServer::Accept);
    // Sends one byte per tick. When the bytes run out or the client is gone, the timer stops and
    // the continuation runs once; it is moved out first, so it may start another Drip.
    connect(&FDrip, &QTimer::timeout, this, [this] {
        if (FDripBytes.empty() || !FClient) {
            FDrip.stop();
            if (auto then = std::move(FDripThen))
                then();
            return;
        }
        FClient->write(FDripBytes.data(), 1);
        FClient->flush();
        FDripBytes.erase(0, 1);
    });
}

TFakeCddbServer::~TFakeCddbServer() {
    if (FClient) {
        // Dropping this server's connections first keeps abort from running the disconnected
        // handler against a server being destroyed.
        FClient->disconnect(this);
        FClient->abort();
    }
}

void TFakeCddbServer::Accept() {
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        // Only one client at a time: later connections are aborted while the first is held.
        if (FClient) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        FClient = socket;
        ++Connections;
        ClientGone = false;
        FPartial.clear();
        connect(socket, &QTcpSocket::readyRead, this, &TFakeCddbServer::Read);
        // FClient is cleared only if it is still this socket; deleteLater is used because the
        // socket is emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ClientGone = true;
            if (FClient == socket)
                FClient = nullptr;
            socket->deleteLater();
        });
        if (OnClientConnected)
            OnClientConnected();
    }
}

void TFakeCddbServer::Read() {
    if (!FClient)
        return;
    const QByteArray data = FClient->readAll();
    RawReceived.append(data.constData(), static_cast<size_t>(data.size()));
    // FPartial keeps an unterminated tail for the next read, so "quit\r\npro" yields the line
    // "quit" and keeps "pro"; RawReceived keeps every byte as sent.
    FPartial.append(data.constData(), static_cast<size_t>(data.size()));
    size_t end;
    while ((end = FPartial.find("\r\n")) != std::string::npos) {
        std::string line = FPartial.substr(0, end);
        FPartial.erase(0, end + 2);
        Received.push_back(line);
        if (OnClientLine)
            OnClientLine(line);
    }
}

void TFakeCddbServer::Send(const std::string& bytes) {
    if (FClient) {
        FClient->write(bytes.data(), static_cast<qint64>(bytes.size()));
        FClient->flush();
    }
}

void TFakeCddbServer::SendLines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    Send(bytes);
}

void TFakeCddbServer::Drip(const std::string& bytes, int intervalMs, std::function<void()> then) {
    FDripBytes = bytes;
    FDripThen = std::move(then);
    FDrip.start(intervalMs);
}

void TFakeCddbServer::CloseClient() {
    if (FClient)
        FClient->disconnectFromHost();
}

void UseScript(TFakeCddbServer& server, const TCddbScript& script) {
    // The script is copied into both handlers, but the server is captured by reference and must
    // outlive the connection.
    server.OnClientConnected = [&server, script] { server.SendLines({script.Greeting}); };
    server.OnClientLine = [&server, script](const std::string& line) {
        if (line.rfind("cddb hello ", 0) == 0) {
            server.SendLines({script.HelloReply});
        } else if (line.rfind("proto ", 0) == 0) {
            server.SendLines({script.ProtoReply});
        } else if (line.rfind("cddb query ", 0) == 0) {
            server.SendLines(script.QueryReply);
        } else if (line.rfind("cddb read ", 0) == 0) {
            // The read line must equal a key exactly; any other read gets 401.
            auto reply = script.ReadReplies.find(line);
            if (reply != script.ReadReplies.end())
                server.SendLines(reply->second);
            else
                server.SendLines({"401 Specified CDDB entry not found."});
        } else if (line == "quit") {
            server.SendLines({script.QuitReply});
            if (script.CloseOnQuit)
                server.CloseClient();
        } else {
            server.SendLines({"500 Unrecognized command."});
        }
    };
}

bool RunUntil(const std::function<bool()>& done, int safetyMs) {
    QElapsedTimer clock;
    clock.start();
    // done is checked before each wait of at most 20 ms, so the call returns true at once if the
    // condition already holds and false once more than safetyMs has passed.
    while (!done()) {
        if (clock.elapsed() > safetyMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
