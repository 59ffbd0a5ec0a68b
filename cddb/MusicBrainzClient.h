// The MusicBrainz lookup's network side: asks the web service about a disc id and fetches a
// release's front cover from the Cover Art Archive into the cover cache, with Qt Network.
//
// Manners the service asks for: a User-Agent naming the program, its version and a contact; at
// most one request a second to the service (a request that comes sooner waits, also across
// clients); a 503 is answered by waiting and asking once more. Redirects are followed up to five
// times, only to http or https and never from https down to http. Answers are capped in size (1 MB
// for the service, 5 MB for a cover) and a request that takes longer than its time-out is given
// up. Nothing is sent until Lookup or FetchCover is called.
//
// Thread: user-interface thread (the thread that owns the object); the callbacks run there. The
// end callbacks (OnLookupEnd, OnCoverEnd) always come from the event loop, never from within
// Lookup or FetchCover; OnStatus also reports the first request from within Lookup. Failures never
// throw: they end in the callback with the reason as a status text.
#pragma once

#include "cddb/MusicBrainzReply.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

struct TMbOptions {
    std::string Server;       // the web service's base URL (no trailing slash)
    std::string CoverServer;  // the Cover Art Archive's base URL
    std::string CoverDir;     // where covers are kept (created when a cover is written)
    int TimeOutMs = 15000;    // per request, from sending it to the answer's last byte
    int RetryDelayMs = 1000;  // the wait after a 503 before the one more request
    int MinIntervalMs = 1000; // the least time between two requests to the service
};

// The options from the settings ("MusicBrainzServer", "CoverArtServer") and the cover cache.
TMbOptions MusicBrainzOptionsFromSettings();

// The User-Agent the requests carry: "Sonmira/<version> ( <contact> )".
std::string MusicBrainzUserAgent();

// The path a release's cover is kept at: <dir>/<mbid>.jpg; "" for an mbid that is not a UUID.
std::string CoverPath(const std::string& dir, const std::string& mbid);

// How a lookup ended.
struct TMbLookupEnd {
    bool Found = false; // Reply holds at least one release
    TMbReply Reply;     // the releases when Found
    std::string Status; // what the status line says about it (why nothing, when not Found)
};

class TMusicBrainzClient : public QObject {
public:
    explicit TMusicBrainzClient(TMbOptions options, QObject* parent = nullptr);
    ~TMusicBrainzClient() override;

    // The size caps of the answers, in bytes.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    static constexpr qint64 kMaxCoverBytes = 5 * 1024 * 1024;

    // Asks the service about the disc: GET <Server>/ws/2/discid/<discId>?toc=<toc>
    // &inc=recordings+artist-credits&fmt=json&cdstubs=no. OnStatus tells the progress; OnLookupEnd
    // tells the end. A second call while one runs is ignored.
    void Lookup(const std::string& discId, const std::string& toc, int trackCount);
    std::function<void(const std::string& status)> OnStatus;
    std::function<void(const TMbLookupEnd& end)> OnLookupEnd;

    // Fetches <CoverServer>/release/<mbid>/front-250 into CoverPath(CoverDir, mbid), written
    // atomically. OnCoverEnd tells whether the file is there now, and why not.
    void FetchCover(const std::string& mbid);
    std::function<void(bool ok, const std::string& status)> OnCoverEnd;

    // Drops what runs: no callback follows.
    void Cancel();
    bool Busy() const;

    // The options; changes take effect from the next request.
    TMbOptions& Options() { return FOptions; }

private:
    struct TAnswer {
        int Status = 0; // HTTP status; 0 when none arrived
        QByteArray Body;
        std::string Failure; // why there is no answer ("" when there is one)
    };
    // Sends the request once the pace allows (service: at least MinIntervalMs after the last
    // request to the service went out and ended), and hands its answer to done.
    void Get(const QString& url, qint64 maxBytes, bool service, std::function<void(TAnswer)> done);
    // service: a request to the web service, which keeps its pace (see Get).
    void Send(const QString& url, qint64 maxBytes, bool service, std::function<void(TAnswer)> done);
    void Ask(int attempt);
    void EndLookup(TMbLookupEnd end);

    TMbOptions FOptions;
    QNetworkAccessManager* FManager;
    QPointer<QNetworkReply> FReply;
    QTimer* FTimeOut;                 // the running request's time-out
    std::shared_ptr<int> FGeneration; // bumped by Cancel: stale answers are dropped
    bool FLookupRunning = false;
    std::string FDiscId, FToc;
    int FTrackCount = 0;
};
