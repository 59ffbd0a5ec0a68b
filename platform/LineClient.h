// A line-oriented TCP client: the connection the CDDB lookup talks to its server through.
//
// The client connects to Host:Port, cuts what arrives into lines at each line feed (a carriage
// return before it is dropped too) and hands each complete line to OnLineReceived, in arrival
// order, without its line end. WriteLine sends a text with CR LF appended at once.
//
// Thread: every operation is called on the Qt UI thread and every notice is delivered on it,
// from the event loop, never from inside an operation. Notices are delivered one at a time: while
// a handler runs (even one that opens a modal dialog or pauses), no other notice of the same
// client starts, and the client stops reading from the network, so the data a server sends then
// waits in the bounded buffers and in TCP flow control. The remaining notices follow once the
// handler has returned. A handler may Close the client; nothing is delivered after that.
// Destroy the client outside its own notices (or with deleteLater from inside one).
//
// Memory is bounded whatever the server sends: a line longer than MaxLineLength() bytes is
// delivered cut to its first MaxLineLength() bytes and the rest of it, up to its line end, is
// dropped; bytes that never end a line are never kept beyond that.
//
// Time-out: while connecting or connected, the client reports OnTimeOut (with ErrorCode()
// leTimedOut) when TimeOut() milliseconds pass with nothing received and nothing sent. Time spent
// inside a notice handler does not count. A connect that times out is abandoned (no connect or
// disconnect notice follows); a time-out while connected leaves the connection up and the clock
// starts again.
//
// The interface uses the standard library only; the backend (LineClientQt.cpp) uses QTcpSocket.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// Error codes a socket carries; 0 is success.
enum TLineError {
    leNone = 0,
    leHostNotFound,      // the host name could not be resolved
    leConnectionRefused, // nothing listens on that port
    leTimedOut,          // connecting, or waiting for the server, took longer than TimeOut()
    leNetwork,           // the network failed (unreachable, reset, ...)
    leOther,             // any other socket failure
};

// An Open that fails at once (no host name, a port of 0, already open).
class ELineClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a notice handler is handed: the connection, with its error code and its write operation.
class TLineSocket {
public:
    virtual ~TLineSocket() = default;
    // The error of the last notice: 0 on a successful connect; see TLineError.
    virtual int ErrorCode() const = 0;
    // Sends text followed by CR LF at once. Nothing while not connected.
    virtual void WriteLine(const std::string& text) = 0;
};

class TLineClient : public TLineSocket {
public:
    static constexpr int kDefaultTimeOut = 5000;               // milliseconds
    static constexpr std::size_t kDefaultMaxLineLength = 8192; // bytes

    // Settings, taken by the next Open.
    virtual void SetHost(const std::string& host) = 0;
    virtual void SetPort(int port) = 0;
    // Milliseconds; values below 1 count as 1.
    virtual void SetTimeOut(int milliseconds) = 0;
    virtual int TimeOut() const = 0;
    // Bytes; values below 1 count as 1.
    virtual void SetMaxLineLength(std::size_t bytes) = 0;
    virtual std::size_t MaxLineLength() const = 0;

    // Starts connecting and returns at once; OnConnect reports the outcome. Throws
    // ELineClientError when it cannot even start (no host, port outside 1 ... 65535, already open).
    virtual void Open() = 0;
    // Ends the connection at once, drops whatever has not been delivered, and delivers no further
    // notice. Nothing when not open. The client can be opened again.
    virtual void Close() = 0;
    // Connecting or connected.
    virtual bool IsOpen() const = 0;

    // Notices (single subscriber each).
    // The connect attempt ended: ErrorCode() is 0 when the connection is up, else the reason.
    std::function<void(TLineClient& sender, TLineSocket& socket)> OnConnect;
    // One complete line, without its line end.
    std::function<void(TLineSocket& socket, const std::string& line)> OnLineReceived;
    // The connection that was up has ended (closed by the server or failed); comes after every
    // line received before the end.
    std::function<void(TLineClient& sender)> OnDisconnect;
    // Nothing happened for TimeOut() milliseconds; ErrorCode() is leTimedOut.
    std::function<void(TLineClient& sender, TLineSocket& socket)> OnTimeOut;
};

// The program's line client (QTcpSocket backend). Call on the UI thread, with a Qt event loop.
std::unique_ptr<TLineClient> CreateLineClient();
