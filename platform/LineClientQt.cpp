// TLineClient over QTcpSocket.
//
// Socket signals only record what happened and schedule a pump (a zero-time timer); the pump
// delivers the notices in order: the connect outcome, a time-out, the received lines, and the end
// of the connection once every byte before it has been delivered. While a handler runs the pump
// is busy: nested event loops started by the handler (a modal dialog, a pause) record further
// signals but deliver nothing, and nothing more is read from the socket, whose read buffer is
// limited, so a fast server waits in TCP flow control instead of filling memory.
#include "platform/LineClient.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <deque>

namespace {

constexpr qint64 kReadChunk = 4096;         // bytes cut into lines per step
constexpr qint64 kSocketReadBuffer = 16384; // bytes Qt holds for us before pausing reads
// Notices one pump delivers before it lets the event loop run (paint, input, timers) again, so
// that a flood of short lines cannot hold up the user interface.
constexpr int kNoticesPerPump = 200;

int ErrorFromSocket(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return leHostNotFound;
    case QAbstractSocket::ConnectionRefusedError:
        return leConnectionRefused;
    case QAbstractSocket::SocketTimeoutError:
        return leTimedOut;
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::RemoteHostClosedError:
        return leNetwork;
    default:
        return leOther;
    }
}

class TQtLineClient final : public QObject, public TLineClient {
public:
    TQtLineClient() {
        FSocket = new QTcpSocket(this);
        FSocket->setReadBufferSize(kSocketReadBuffer);
        connect(FSocket, &QTcpSocket::connected, this, &TQtLineClient::SocketConnected);
        connect(FSocket, &QTcpSocket::readyRead, this, &TQtLineClient::SchedulePump);
        connect(FSocket, &QTcpSocket::disconnected, this, &TQtLineClient::SocketEnded);
        connect(FSocket, &QTcpSocket::errorOccurred, this, &TQtLineClient::SocketError);
        FPumpTimer.setSingleShot(true);
        FPumpTimer.setInterval(0);
        connect(&FPumpTimer, &QTimer::timeout, this, &TQtLineClient::Pump);
        FClock.setSingleShot(true);
        FClock.setTimerType(Qt::PreciseTimer);
        connect(&FClock, &QTimer::timeout, this, &TQtLineClient::ClockExpired);
    }

    ~TQtLineClient() override {
        *FAlive = false;
        FSocket->disconnect(this);
        FSocket->abort();
    }

    void SetHost(const std::string& host) override { FHost = host; }
    void SetPort(int port) override { FPort = port; }
    void SetTimeOut(int milliseconds) override { FTimeOut = milliseconds < 1 ? 1 : milliseconds; }
    int TimeOut() const override { return FTimeOut; }
    void SetMaxLineLength(std::size_t bytes) override { FMaxLine = bytes < 1 ? 1 : bytes; }
    std::size_t MaxLineLength() const override { return FMaxLine; }
    int ErrorCode() const override { return FError; }
    bool IsOpen() const override { return FState != TState::Closed; }

    void Open() override {
        if (FHost.empty())
            throw ELineClientError("No host name given");
        if (FPort < 1 || FPort > 65535)
            throw ELineClientError("Invalid port " + std::to_string(FPort));
        if (IsOpen())
            throw ELineClientError("The connection is already open");
        Reset();
        FState = TState::Connecting;
        FSocket->connectToHost(QString::fromStdString(FHost), static_cast<quint16>(FPort));
        RestartClock();
    }

    void Close() override {
        if (FState == TState::Closed)
            return;
        FState = TState::Closed;
        FSocket->abort();
        Reset();
    }

    void WriteLine(const std::string& text) override {
        // A server that has just closed may not be reported yet: nothing to write to then.
        if (FState != TState::Connected || FSocket->state() != QAbstractSocket::ConnectedState)
            return;
        std::string line = text + "\r\n";
        FSocket->write(line.data(), static_cast<qint64>(line.size()));
        FSocket->flush();
        RestartClock();
    }

private:
    enum class TState { Closed, Connecting, Connected };

    void Reset() {
        FClock.stop();
        FPartial.clear();
        FDiscarding = false;
        FLines.clear();
        FConnectPending = FTimeOutPending = FEndPending = false;
    }

    // The time-out clock runs while open and no handler of ours is running.
    void RestartClock() {
        if (FState != TState::Closed && !FBusy)
            FClock.start(FTimeOut);
        else
            FClock.stop();
    }

    void SchedulePump() {
        if (!FPumpTimer.isActive())
            FPumpTimer.start();
    }

    void SocketConnected() {
        if (FState != TState::Connecting)
            return;
        FState = TState::Connected;
        FError = leNone;
        FConnectPending = true;
        RestartClock();
        SchedulePump();
    }

    void SocketError(QAbstractSocket::SocketError error) {
        if (FState == TState::Connecting) {
            // The attempt failed: report it through the connect notice.
            FState = TState::Closed;
            FClock.stop();
            FError = ErrorFromSocket(error);
            FConnectPending = true;
            SchedulePump();
        } else if (FState == TState::Connected) {
            SocketEnded();
        }
    }

    void SocketEnded() {
        if (FState != TState::Connected)
            return;
        FEndPending = true;
        SchedulePump();
    }

    void ClockExpired() {
        if (FState == TState::Closed || FBusy)
            return;
        if (FState == TState::Connecting) {
            FState = TState::Closed;
            FSocket->abort();
        }
        FError = leTimedOut;
        FTimeOutPending = true;
        SchedulePump();
    }

    // Cuts bytes into lines: at each line feed, without it and a carriage return before it.
    // A line that reaches the limit is queued as it is and the rest of it is dropped.
    void Split(const char* data, qint64 size) {
        for (qint64 i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n') {
                if (!FDiscarding) {
                    if (!FPartial.empty() && FPartial.back() == '\r')
                        FPartial.pop_back();
                    FLines.push_back(std::move(FPartial));
                }
                FPartial.clear();
                FDiscarding = false;
            } else if (FDiscarding) {
                continue;
            } else if (FPartial.size() < FMaxLine) {
                FPartial += c;
            } else {
                FLines.push_back(std::move(FPartial));
                FPartial.clear();
                FDiscarding = true;
            }
        }
    }

    // Runs one handler with the pump marked busy. False when the handler destroyed the client.
    template <typename F> bool Deliver(F&& call) {
        std::shared_ptr<bool> alive = FAlive;
        FBusy = true;
        FClock.stop();
        call();
        if (!*alive)
            return false;
        FBusy = false;
        RestartClock();
        return true;
    }

    void Pump() {
        if (FBusy)
            return;
        for (int delivered = 0;; ++delivered) {
            if (delivered == kNoticesPerPump) {
                SchedulePump();
                return;
            }
            if (FConnectPending) {
                FConnectPending = false;
                if (!Deliver([this] {
                        if (OnConnect)
                            OnConnect(*this, *this);
                    }))
                    return;
                continue;
            }
            if (FTimeOutPending) {
                FTimeOutPending = false;
                if (!Deliver([this] {
                        if (OnTimeOut)
                            OnTimeOut(*this, *this);
                    }))
                    return;
                continue;
            }
            if (FState == TState::Closed)
                return;
            if (!FLines.empty()) {
                std::string line = std::move(FLines.front());
                FLines.pop_front();
                if (!Deliver([this, &line] {
                        if (OnLineReceived)
                            OnLineReceived(*this, line);
                    }))
                    return;
                continue;
            }
            if (FSocket->bytesAvailable() > 0) {
                char chunk[kReadChunk];
                const qint64 got = FSocket->read(chunk, kReadChunk);
                if (got > 0) {
                    Split(chunk, got);
                    RestartClock();
                    continue;
                }
            }
            if (FEndPending) {
                FEndPending = false;
                FState = TState::Closed;
                FSocket->abort();
                Reset();
                Deliver([this] {
                    if (OnDisconnect)
                        OnDisconnect(*this);
                });
            }
            return;
        }
    }

    QTcpSocket* FSocket = nullptr;
    QTimer FPumpTimer;
    QTimer FClock;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    std::string FHost;
    int FPort = 0;
    int FTimeOut = kDefaultTimeOut;
    std::size_t FMaxLine = kDefaultMaxLineLength;
    int FError = leNone;
    TState FState = TState::Closed;
    bool FBusy = false;
    std::string FPartial;
    bool FDiscarding = false;
    std::deque<std::string> FLines;
    bool FConnectPending = false, FTimeOutPending = false, FEndPending = false;
};

} // namespace

std::unique_ptr<TLineClient> CreateLineClient() {
    return std::make_unique<TQtLineClient>();
}
