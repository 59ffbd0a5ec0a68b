/*
 * Serves HTTP on a loopback port that the system picks. Accept takes each pending connection,
 * keeps a guarded pointer to it and gives it its own buffer for the request head. Once the head is
 * complete, the request line and headers are parsed into a THttpRequest, recorded in Requests and
 * passed to OnRequest. The handler's answer is written with Content-Length and Connection: close,
 * then the server closes its side. With no handler the answer is a 404 with a JSON error body, and
 * a stalling answer leaves the connection open and silent.
 */
#include "FakeHttpServer.h"

#include <QHostAddress>

#include <cctype>

#include <memory>

TFakeHttpServer::TFakeHttpServer() {
    // Port 0 lets the system choose a free port, which Port() and Url() read back; a failed listen
    // leaves Port() at 0.
    FServer.listen(QHostAddress::LocalHost, 0);
    connect(&FServer, &QTcpServer::newConnection, this, &TFakeHttpServer::Accept);
}

TFakeHttpServer::~TFakeHttpServer() {
    // Sockets already deleted after their disconnect read as null through QPointer and are
    // skipped.
    for (const QPointer<QTcpSocket>& client : FClients)
        if (client) {
            // Cutting the connections to this first keeps the readyRead lambda, which uses this,
            // from running while the server is destroyed; abort then drops the connection without
            // flushing.
            client->disconnect(this);
            client->abort();
        }
}

std::string TFakeHttpServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(Port());
}

void TFakeHttpServer::Accept() {
    // Loops because several connections can be waiting behind one newConnection signal.
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        FClients.emplace_back(socket);
        // Shared so that each socket's buffer lives as long as the lambda copy held by its
        // connection.
        auto head = std::make_shared<std::string>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
            const QByteArray data = socket->readAll();
            // Once the head is complete, later bytes on the connection are read and thrown away,
            // so a second request on the same connection gets no answer.
            if (head->find("\r\n\r\n") != std::string::npos)
                return; // one request per connection; the body of a GET is empty
            head->append(data.constData(), static_cast<size_t>(data.size()));
            const size_t end = head->find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            THttpRequest request;
            request.Arrived = std::chrono::steady_clock::now();
            const size_t lineEnd = head->find("\r\n");
            const std::string line = head->substr(0, lineEnd);
            // The target is what lies between the first and the last space, e.g. "GET
            // /ws/2/discid/x?toc=1 HTTP/1.1" gives "GET" and "/ws/2/discid/x?toc=1".
            const size_t space1 = line.find(' '), space2 = line.rfind(' ');
            request.Method = line.substr(0, space1);
            request.Target = line.substr(space1 + 1, space2 - space1 - 1);
            size_t pos = lineEnd + 2;
            // Walks the header lines from just past the request line to the blank line; lines
            // without a colon are skipped, and a repeated name keeps its last value.
            while (pos < end) {
                const size_t next = head->find("\r\n", pos);
                const std::string header = head->substr(pos, next - pos);
                const size_t colon = header.find(':');
                if (colon != std::string::npos) {
                    std::string name = header.substr(0, colon);
                    for (char& c : name)
                        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    std::string value = header.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ')
                        value.erase(0, 1);
                    request.Headers[name] = value;
                }
                pos = next + 2;
            }
            // Recorded before the handler runs, so a stalled request still shows up in Requests.
            Requests.push_back(request);
            THttpAnswer answer;
            answer.Status = 404;
            answer.Body = R"({"error": "Not Found"})";
            if (OnRequest)
                answer = OnRequest(request);
            if (answer.Stall)
                return;
            std::string text = "HTTP/1.1 " + std::to_string(answer.Status) + " Answer\r\n";
            for (const auto& [name, value] : answer.Headers)
                text += name + ": " + value + "\r\n";
            // Added after the handler's own headers, so a Content-Length set by the handler would
            // be sent twice.
            text += "Content-Length: " + std::to_string(answer.Body.size()) + "\r\n";
            text += "Connection: close\r\n\r\n";
            text += answer.Body;
            socket->write(text.data(), static_cast<qint64>(text.size()));
            // disconnectFromHost lets the written bytes go out before closing; the disconnected
            // signal then deletes the socket.
            socket->disconnectFromHost();
        });
    }
}

THttpAnswer JsonAnswer(std::string body, int status) {
    THttpAnswer answer;
    answer.Status = status;
    answer.Headers = {{"Content-Type", "application/json; charset=utf-8"}};
    answer.Body = std::move(body);
    return answer;
}

THttpAnswer RedirectAnswer(const std::string& location, int status) {
    THttpAnswer answer;
    answer.Status = status;
    answer.Headers = {{"Location", location}};
    return answer;
}
