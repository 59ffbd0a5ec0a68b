// A small HTTP server for the tests, standing for the MusicBrainz web service and the Cover Art
// Archive: listens on a free loopback port, reads each request's head, records it, and answers as
// the test's handler says (a status, headers, a body), or not at all (a stall). One answer per
// connection, which it closes after the answer.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct THttpRequest {
    std::string Method, Target;                 // "GET", "/ws/2/discid/...?toc=..."
    std::map<std::string, std::string> Headers; // names in lower case
    std::chrono::steady_clock::time_point Arrived;
};

struct THttpAnswer {
    int Status = 200;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    bool Stall = false; // read the request, answer nothing, keep the connection open
};

class TFakeHttpServer : public QObject {
public:
    TFakeHttpServer();
    ~TFakeHttpServer() override;

    quint16 Port() const { return FServer.serverPort(); }
    // "http://127.0.0.1:<port>"
    std::string Url() const;

    // Answers a request; unset: 404.
    std::function<THttpAnswer(const THttpRequest&)> OnRequest;
    std::vector<THttpRequest> Requests;

private:
    void Accept();

    QTcpServer FServer;
    std::vector<QPointer<QTcpSocket>> FClients;
};

// A JSON answer with the given body.
THttpAnswer JsonAnswer(std::string body, int status = 200);
// A redirect to location.
THttpAnswer RedirectAnswer(const std::string& location, int status = 307);
