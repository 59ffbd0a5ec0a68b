/*
 * Asks the MusicBrainz web service about a disc and fetches release covers over HTTP. Lookup
 * stores the disc and Ask builds the query; Get paces service requests by MinIntervalMs across
 * every client in the program, and Send issues the request with size, redirect and time-out limits
 * and hands a TAnswer to a callback. Every deferred step compares a shared generation counter that
 * Cancel bumps, so timers and replies from before a Cancel are dropped. Lookups end in OnLookupEnd
 * and covers in OnCoverEnd, both reported from the event loop rather than from inside Lookup or
 * FetchCover.
 */
#include "cddb/MusicBrainzClient.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "settings/SettingsStore.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <system_error>

#ifndef SONMIRA_CONTACT
// The contact placed in the user agent when the build defines none.
#define SONMIRA_CONTACT "maintainers@users.noreply.example"
#endif

namespace {

// When the last request to the service went out or, once it has ended, when it ended; for every
// client of the program: the service counts requests per address, not per dialog. Counting from
// the end keeps the pace even when an answer is slow.
QElapsedTimer& LastServiceRequest() {
    // A function-local static shared by every client; it stays invalid until the first service
    // request, so that one goes out at once.
    static QElapsedTimer timer;
    return timer;
}

bool HttpUrl(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

// The other option fields keep their defaults (interval, time-outs, retry delay).
TMbOptions MusicBrainzOptionsFromSettings() {
    TMbOptions options;
    options.Server = GetMusicBrainzServer();
    options.CoverServer = GetCoverArtServer();
    options.CoverDir = CoverCacheDirectory();
    return options;
}

std::string MusicBrainzUserAgent() {
    return std::string("Sonmira/") + SONMIRA_VERSION + " ( " + SONMIRA_CONTACT + " )";
}

// Empty when the id is not a valid release id or no directory is set; dir "/c" and id X give
// "/c/X.jpg".
std::string CoverPath(const std::string& dir, const std::string& mbid) {
    if (!ValidMbid(mbid) || dir.empty())
        return {};
    return dir + "/" + mbid + ".jpg";
}

// The counter lives in a shared_ptr so that each pending lambda can hold it and compare the
// generation it started under.
TMusicBrainzClient::TMusicBrainzClient(TMbOptions options, QObject* parent)
    : QObject(parent), FOptions(std::move(options)), FManager(new QNetworkAccessManager(this)),
      FTimeOut(new QTimer(this)), FGeneration(std::make_shared<int>(0)) {
    FTimeOut->setSingleShot(true);
}

TMusicBrainzClient::~TMusicBrainzClient() {
    Cancel();
}

// True during a lookup and also while a cover request is open.
bool TMusicBrainzClient::Busy() const {
    return FLookupRunning || !FReply.isNull();
}

// Bumping the generation makes every pending timer and reply callback return early; FReply is
// cleared before abort, so its finished notice finds nothing left to clear.
void TMusicBrainzClient::Cancel() {
    ++*FGeneration;
    FLookupRunning = false;
    FTimeOut->stop();
    if (QNetworkReply* reply = FReply.data()) {
        FReply = nullptr;
        reply->abort();
        reply->deleteLater();
    }
}

void TMusicBrainzClient::Get(const QString& url, qint64 maxBytes, bool service,
                             std::function<void(TAnswer)> done) {
    // With MinIntervalMs 1000 and the last request 300 ms ago, the request waits 700 ms; later
    // ones go out at once.
    int delay = 0;
    if (service) {
        const QElapsedTimer& last = LastServiceRequest();
        if (last.isValid() && last.elapsed() < FOptions.MinIntervalMs)
            delay = static_cast<int>(FOptions.MinIntervalMs - last.elapsed());
    }
    const int generation = *FGeneration;
    const std::shared_ptr<int> current = FGeneration;
    QTimer::singleShot(delay, Qt::PreciseTimer, this,
                       [this, url, maxBytes, service, done, generation, current] {
                           if (*current != generation)
                               return;
                           if (service) {
                               // A timer may fire a little early: the pace is checked again.
                               const QElapsedTimer& last = LastServiceRequest();
                               // Still too soon: Get computes a new delay and schedules again.
                               if (last.isValid() && last.elapsed() < FOptions.MinIntervalMs) {
                                   Get(url, maxBytes, service, done);
                                   return;
                               }
                               // Marks the send time so the next request waits from here.
                               LastServiceRequest().start();
                           }
                           Send(url, maxBytes, service, done);
                       });
}

void TMusicBrainzClient::Send(const QString& url, qint64 maxBytes, bool service,
                              std::function<void(TAnswer)> done) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString::fromStdString(MusicBrainzUserAgent()));
    request.setRawHeader("Accept", "application/json");
    // User-verified redirects pass each hop through the redirected handler below, at most 5 of
    // them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = FManager->get(request);
    FReply = reply;
    auto body = std::make_shared<QByteArray>();
    auto failure = std::make_shared<std::string>();
    const int generation = *FGeneration;
    const std::shared_ptr<int> current = FGeneration;

    // A redirect is followed only to an http(s) address with a host and never from https down to
    // http; otherwise the reply aborts with the reason kept in failure.
    connect(reply, &QNetworkReply::redirected, reply, [reply, failure](const QUrl& to) {
        // reply->url() is still the address that answered with the redirect.
        const bool downgrade = reply->url().scheme() == QLatin1String("https") &&
                               to.scheme() != QLatin1String("https");
        if (HttpUrl(to) && !downgrade) {
            emit reply->redirectAllowed();
            return;
        }
        *failure = "a redirect to " + to.scheme().toStdString() + " was refused";
        reply->abort();
    });
    // A declared Content-Length above maxBytes aborts before any body arrives.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, failure, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            *failure = "the answer is too large";
            reply->abort();
        }
    });
    // With maxBytes 1000, a body of 900 bytes and 200 more available, the reply aborts instead of
    // growing past the limit.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body, failure, maxBytes] {
        if (body->size() + reply->bytesAvailable() > maxBytes) {
            *failure = "the answer is too large";
            reply->abort();
            return;
        }
        body->append(reply->readAll());
    });
    // Drops the previous reply's connection, so the time-out aborts only the current one.
    FTimeOut->disconnect();
    connect(FTimeOut, &QTimer::timeout, reply, [reply, failure] {
        *failure = "no answer in time";
        reply->abort();
    });
    FTimeOut->start(FOptions.TimeOutMs);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, body, failure, maxBytes, done, generation, current, service] {
                reply->deleteLater();
                // Runs even for a stale reply, so the pace counts from the end of every request.
                if (service)
                    LastServiceRequest().start();
                if (*current != generation)
                    return;
                FTimeOut->stop();
                FReply = nullptr;
                TAnswer answer;
                // Bytes still buffered at the end are read under the same limit.
                if (failure->empty() && reply->bytesAvailable() > 0) {
                    if (body->size() + reply->bytesAvailable() > maxBytes)
                        *failure = "the answer is too large";
                    else
                        body->append(reply->readAll());
                }
                // Status 0 means no HTTP answer arrived; then the reply's error text becomes the
                // failure.
                answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // A redirect still standing at the end is one that was not followed (to another
                // scheme, or one too many).
                if (failure->empty() && answer.Status >= 300 && answer.Status < 400)
                    *failure = "a redirect was refused";
                answer.Failure = *failure;
                if (answer.Failure.empty() && answer.Status == 0)
                    answer.Failure = reply->errorString().toStdString();
                // An HTTP error status such as 404 is not a failure here; the body is kept and the
                // caller decides on the status.
                if (answer.Failure.empty())
                    answer.Body = *body;
                done(std::move(answer));
            });
}

void TMusicBrainzClient::Lookup(const std::string& discId, const std::string& toc, int trackCount) {
    // A second Lookup while one runs is ignored.
    if (FLookupRunning)
        return;
    FLookupRunning = true;
    FDiscId = discId;
    FToc = toc;
    FTrackCount = trackCount;
    Ask(0);
}

void TMusicBrainzClient::Ask(int attempt) {
    QString tocParameter = QString::fromStdString(FToc);
    // Spaces become plus signs in the query: "1 2 3" is sent as "1+2+3".
    tocParameter.replace(QLatin1Char(' '), QLatin1Char('+'));
    const QString url = QString::fromStdString(FOptions.Server) + QStringLiteral("/ws/2/discid/") +
                        QString::fromStdString(FDiscId) + QStringLiteral("?toc=") + tocParameter +
                        QStringLiteral("&inc=recordings+artist-credits&fmt=json&cdstubs=no");
    // A bad server setting is reported from the event loop, still under the generation check.
    if (!HttpUrl(QUrl(url)) || FDiscId.empty()) {
        // Reported from the event loop, as every other end.
        const std::shared_ptr<int> current = FGeneration;
        const int generation = *current;
        QTimer::singleShot(0, this, [this, current, generation] {
            if (*current == generation)
                EndLookup({false, {}, "MusicBrainz: the server setting is not an http(s) address"});
        });
        return;
    }
    if (OnStatus)
        OnStatus(attempt == 0 ? "Asking MusicBrainz ..." : "Asking MusicBrainz again ...");
    Get(url, kMaxReplyBytes, true, [this, attempt](const TAnswer& answer) {
        if (!answer.Failure.empty()) {
            EndLookup({false, {}, "MusicBrainz: " + answer.Failure});
            return;
        }
        if (answer.Status == 404) {
            EndLookup({false, {}, "MusicBrainz does not know the disc"});
            return;
        }
        // Only the first answer of 503 is retried, after RetryDelayMs; a second 503 ends as
        // "MusicBrainz answered 503".
        if (answer.Status == 503 && attempt == 0) {
            if (OnStatus)
                OnStatus("MusicBrainz is busy, waiting ...");
            const std::shared_ptr<int> current = FGeneration;
            const int generation = *current;
            QTimer::singleShot(FOptions.RetryDelayMs, this, [this, current, generation] {
                if (*current == generation)
                    Ask(1);
            });
            return;
        }
        if (answer.Status != 200) {
            EndLookup({false, {}, "MusicBrainz answered " + std::to_string(answer.Status)});
            return;
        }
        // The disc id and track count go to the parser along with the body.
        TMbReply reply = ParseMusicBrainzReply(
            std::string_view(answer.Body.constData(), static_cast<size_t>(answer.Body.size())),
            FDiscId, FTrackCount);
        if (!reply.Error.empty()) {
            EndLookup({false, {}, reply.Error});
            return;
        }
        const size_t count = reply.Releases.size();
        // Two releases give "MusicBrainz: 2 releases"; one gives the singular text.
        EndLookup({true, std::move(reply),
                   count == 1 ? "MusicBrainz: 1 release"
                              : "MusicBrainz: " + std::to_string(count) + " releases"});
    });
}

void TMusicBrainzClient::EndLookup(TMbLookupEnd end) {
    // Cleared before the callback, so the callback may start a new lookup.
    FLookupRunning = false;
    if (OnLookupEnd)
        OnLookupEnd(end);
}

void TMusicBrainzClient::FetchCover(const std::string& mbid) {
    const std::string path = CoverPath(FOptions.CoverDir, mbid);
    // Failures found here are reported from the event loop, and only if no Cancel came in between.
    auto fail = [this](const std::string& why) {
        const std::shared_ptr<int> current = FGeneration;
        const int generation = *current;
        QTimer::singleShot(0, this, [this, why, current, generation] {
            if (*current == generation && OnCoverEnd)
                OnCoverEnd(false, why);
        });
    };
    const QString url = QString::fromStdString(FOptions.CoverServer) + QStringLiteral("/release/") +
                        QString::fromStdString(mbid) + QStringLiteral("/front-250");
    // The path is checked before the server address, so a bad release id is reported first.
    if (path.empty()) {
        fail("Cover: not a release id");
        return;
    }
    if (!HttpUrl(QUrl(url))) {
        fail("Cover: the server setting is not an http(s) address");
        return;
    }
    // Not a service request: cover fetches skip the pacing and do not move its clock.
    Get(url, kMaxCoverBytes, false, [this, path](const TAnswer& answer) {
        auto end = [this](bool ok, const std::string& status) {
            if (OnCoverEnd)
                OnCoverEnd(ok, status);
        };
        if (!answer.Failure.empty()) {
            end(false, "Cover: " + answer.Failure);
            return;
        }
        // A 200 with an empty body counts as a failed cover too.
        if (answer.Status != 200 || answer.Body.isEmpty()) {
            end(false, "Cover: the archive answered " + std::to_string(answer.Status));
            return;
        }
        try {
            std::error_code ignored;
            // A directory that cannot be made is ignored here; the write then fails, and its
            // std::system_error becomes the cover failure.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
            ReplaceFileAtomically(path, std::string_view(answer.Body.constData(),
                                                         static_cast<size_t>(answer.Body.size())));
        } catch (const std::system_error& e) {
            end(false, std::string("Cover: ") + e.what());
            return;
        }
        end(true, "Cover saved");
    });
}
