// The MusicBrainz lookup: the disc id against published ones, the reply reader on answers shaped
// like the service's, and the lookup dialog against a loopback HTTP server standing for the web
// service and the Cover Art Archive (with the loopback CDDB server behind it).
#include "../platform/TempHome.h"
#include "ChooserDriver.h"
#include "FakeCddbServer.h"
#include "FakeHttpServer.h"
#include "MusicBrainzJson.h"
#include "cddb/Cddb_Form.h"
#include "cddb/MusicBrainzClient.h"
#include "cddb/MusicBrainzDiscId.h"
#include "cddb/MusicBrainzReply.h"
#include "cddb/functii.h"
#include "settings/SettingsStore.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <discid/discid.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- The disc id ---------------------------------------------------------------------------

TCdToc TocOf(const std::vector<int32_t>& starts, int32_t leadOut) {
    // Every track is marked audio here; tests that need a data track flip its Audio entry
    // afterwards. Starts are frame offsets and LeadOut is the offset just past the last track.
    TCdToc toc;
    toc.Start = starts;
    toc.Audio.assign(starts.size(), true);
    toc.LeadOut = leadOut;
    return toc;
}

// One published disc: its table of contents and the two ids the table must give.
struct TPublishedDisc {
    const char* Name;
    std::vector<int32_t> Starts;
    int32_t LeadOut;
    const char* MusicBrainzId; // as MusicBrainz and libdiscid's documentation publish it
    const char* CddbId;        // the freedb id published with it
};

class PublishedDiscIdTest : public ::testing::TestWithParam<TPublishedDisc> {};

// libdiscid's own test disc and another from its bindings' documentation.
INSTANTIATE_TEST_SUITE_P(Discs, PublishedDiscIdTest,
                         ::testing::Values(TPublishedDisc{"TenTracks",
                                                          {150, 18901, 39738, 59557, 79152, 100126,
                                                           124833, 147278, 166336, 182560},
                                                          206535,
                                                          "Wn8eRBtfLDfM0qjYPdxrz.Zjs_U-",
                                                          "830abf0a"},
                                           TPublishedDisc{"FifteenTracks",
                                                          {150, 17510, 33275, 45910, 57805, 78310,
                                                           94650, 109580, 132010, 149160, 165115,
                                                           177710, 203325, 215555, 235590},
                                                          258725,
                                                          "TqvKjMu7dMliSfmVEBtrL7sBSno-",
                                                          "b60d770f"}),
                         [](const auto& param) { return std::string(param.param.Name); });

// One table of contents is checked three ways: the MusicBrainz id, the TOC text, and the CDDB id.
// The TOC text is also compared with libdiscid's own.
TEST_P(PublishedDiscIdTest, IdAndTocAreThePublishedOnes) {
    const TPublishedDisc& disc = GetParam();
    const TCdToc toc = TocOf(disc.Starts, disc.LeadOut);
    EXPECT_EQ(MusicBrainzDiscId(toc), disc.MusicBrainzId);
    // The TOC text is the first track number, the last track number, the lead-out and then each
    // start. For TenTracks that gives "1 10 206535 150 18901 ... 182560".
    std::string expected =
        "1 " + std::to_string(disc.Starts.size()) + " " + std::to_string(disc.LeadOut);
    for (int32_t start : disc.Starts)
        expected += " " + std::to_string(start);
    EXPECT_EQ(MusicBrainzToc(toc), expected);
    // The same table gives the published CDDB id too: both come from one table of contents.
    std::vector<std::string> list;
    // CddbDiscId also fills list and seconds; only the returned id is checked here.
    int seconds = 0;
    EXPECT_EQ(CddbDiscId(toc, list, seconds), disc.CddbId);

    // libdiscid's own TOC text agrees with ours.
    DiscId* own = discid_new();
    // discid_put takes a 100-entry array: index 0 holds the lead-out and index i holds track i's
    // offset. Unused entries stay zero.
    std::vector<int> offsets(100, 0);
    offsets[0] = disc.LeadOut;
    for (size_t i = 0; i < disc.Starts.size(); ++i)
        offsets[i + 1] = disc.Starts[i];
    // The first track is 1 and the last is the track count, which matches how TocOf numbers the
    // tracks.
    ASSERT_TRUE(discid_put(own, 1, static_cast<int>(disc.Starts.size()), offsets.data()));
    EXPECT_EQ(MusicBrainzToc(toc), discid_get_toc_string(own));
    discid_free(own);
}

// An enhanced CD: the data session after the audio is not part of the id, and the audio session
// ends 11400 frames before it.
TEST(MusicBrainzDiscIdTest, TrailingDataTrackIsLeftOutAsMusicBrainzCountsIt) {
    TCdToc enhanced = TocOf({150, 18901, 39738, 218000}, 260000);
    enhanced.Audio.back() = false;
    const TCdToc audio = TocOf({150, 18901, 39738}, 218000 - 11400);
    EXPECT_EQ(MusicBrainzToc(enhanced), "1 3 206600 150 18901 39738");
    EXPECT_EQ(MusicBrainzDiscId(enhanced), MusicBrainzDiscId(audio));
    EXPECT_FALSE(MusicBrainzDiscId(enhanced).empty());
}

// Each refused table gives an empty id. Those are an empty table, a lead-out (5000) before the
// second start (9000), and a disc whose only track is data.
TEST(MusicBrainzDiscIdTest, TablesLibdiscidRefusesGiveNoId) {
    EXPECT_EQ(MusicBrainzDiscId(TCdToc{}), "");
    EXPECT_EQ(MusicBrainzToc(TCdToc{}), "");
    EXPECT_EQ(MusicBrainzDiscId(TocOf({150, 9000}, 5000)), ""); // lead-out before a track
    TCdToc dataOnly = TocOf({150}, 9000);
    dataOnly.Audio[0] = false;
    EXPECT_EQ(MusicBrainzDiscId(dataOnly), "");
}

// ---- The reply reader ------------------------------------------------------------------------

TEST(MusicBrainzReplyTest, ReleaseGivesCreditTitleDetailsTracksAndArt) {
    // Fields left unset keep the TReleaseJson defaults, which supply the date, country, format and
    // front art checked below.
    TReleaseJson release;
    release.Credit = R"([{"name":"Γιάννης","joinphrase":" & "},)"
                     R"({"artist":{"name":"宿木ハル"},"joinphrase":" feat. "},)"
                     R"({"name":"Björk"}])";
    release.Title = "Ελληνικά 日本語 café";
    release.Titles = {"Πρώτο", "二番目", "Troisième"};
    // The last argument is the disc's track count, so only a medium with 3 tracks can give the
    // titles.
    const TMbReply reply = ParseMusicBrainzReply(ReplyJson({release}), kDiscId, 3);
    ASSERT_EQ(reply.Error, "");
    ASSERT_EQ(reply.Releases.size(), 1u);
    const TMbRelease& r = reply.Releases[0];
    EXPECT_EQ(r.Id, kRelease1);
    // The credit is each entry's name followed by its joinphrase. The middle entry has no
    // top-level name, so the reader takes its artist's name. The last entry has no joinphrase, so
    // nothing follows it.
    EXPECT_EQ(r.Artist, "Γιάννης & 宿木ハル feat. Björk");
    EXPECT_EQ(r.Title, "Ελληνικά 日本語 café");
    EXPECT_EQ(r.Date, "2007-04-23");
    EXPECT_EQ(r.Country, "XE");
    EXPECT_EQ(r.Format, "CD");
    EXPECT_TRUE(r.FrontArt);
    EXPECT_EQ(r.Titles, (std::vector<std::optional<std::string>>{"Πρώτο", "二番目", "Troisième"}));
    // The chooser line is "artist / title" with date, country and format in parentheses.
    EXPECT_EQ(MbChooserLine(r), "Γιάννης & 宿木ハル feat. Björk / Ελληνικά 日本語 café "
                                "(2007-04-23, XE, CD)");
}

// OtherMedia is put ahead of the default CD medium. Both media have 3 tracks, so only the disc id
// can pick the right one.
TEST(MusicBrainzReplyTest, TheMediumHoldingTheDiscGivesTheTitles) {
    TReleaseJson release;
    // A first medium of the same length that holds another disc.
    release.OtherMedia = R"({"position":1,"format":"Vinyl","track-count":3,)"
                         R"("discs":[{"id":"other"}],"tracks":)" +
                         TracksJson({"A1", "A2", "A3"}) + "},";
    const TMbReply reply = ParseMusicBrainzReply(ReplyJson({release}), kDiscId, 3);
    ASSERT_EQ(reply.Releases.size(), 1u);
    EXPECT_EQ(reply.Releases[0].Format, "CD");
    // "Nothing to No One" is the default medium's first title; "A1" would mean the vinyl medium
    // was taken.
    EXPECT_EQ(reply.Releases[0].Titles[0], "Nothing to No One");
}

// No medium lists kDiscId any more, so the reader picks the medium whose track count equals the
// disc's. With 4 tracks no medium fits and the reply is an error.
TEST(MusicBrainzReplyTest, AMatchOnTheTableAloneTakesTheMediumOfTheDiscsLength) {
    TReleaseJson release;
    release.DiscOfMedium = "SomeOtherDiscIdOfTheSameTOC.-";
    const TMbReply reply = ParseMusicBrainzReply(ReplyJson({release}), kDiscId, 3);
    ASSERT_EQ(reply.Releases.size(), 1u);
    EXPECT_EQ(reply.Releases[0].Titles[2], "Terminus");
    EXPECT_NE(ParseMusicBrainzReply(ReplyJson({release}), kDiscId, 4).Error, "");
}

// The second release has no date or country, so the parentheses hold only the format. The bare
// release has no date, country or format, so it gets no parentheses at all.
TEST(MusicBrainzReplyTest, ReleasesStayInTheServicesOrderAndTheChooserLineLeavesOutWhatIsMissing) {
    TReleaseJson first, second;
    second.Id = kRelease2;
    second.Title = "Fiction (reissue)";
    second.Date = "";
    second.Country = "";
    const TMbReply reply = ParseMusicBrainzReply(ReplyJson({first, second}), kDiscId, 3);
    ASSERT_EQ(reply.Releases.size(), 2u);
    EXPECT_EQ(reply.Releases[0].Id, kRelease1);
    EXPECT_EQ(MbChooserLine(reply.Releases[1]), "Dark Tranquillity / Fiction (reissue) (CD)");
    TMbRelease bare;
    bare.Artist = "A";
    bare.Title = "T";
    EXPECT_EQ(MbChooserLine(bare), "A / T");
}

// The title's JSON escapes decode to a newline and a NUL. Each of these control characters becomes
// one space.
TEST(MusicBrainzReplyTest, ControlCharactersBecomeSpacesAndMissingTitlesStayOpen) {
    TReleaseJson release;
    release.Title = R"(Line\nbreak\u0000here)";
    release.Titles = {"One", "Two", "Three"};
    std::string json = ReplyJson({release});
    // Track 2 without any title.
    const std::string two = R"("title":"Two","recording":{"id":"x","title":"Two"})";
    // Track 2's title and recording are swapped for a bare length, so the track has no title
    // anywhere. Its entry becomes nullopt while track 3 still reads.
    json.replace(json.find(two), two.size(), R"("length":1)");
    const TMbReply reply = ParseMusicBrainzReply(json, kDiscId, 3);
    ASSERT_EQ(reply.Releases.size(), 1u);
    EXPECT_EQ(reply.Releases[0].Title, "Line break here");
    EXPECT_EQ(reply.Releases[0].Titles[1], std::nullopt);
    EXPECT_EQ(reply.Releases[0].Titles[2], "Three");
}

// One malformed reply. Name becomes the test's suffix.
struct TBadReply {
    const char* Name;
    std::string Json;
};

class BadReplyTest : public ::testing::TestWithParam<TBadReply> {};

// Builds a default release with one field changed, so each bad case below differs from a good
// reply in one place.
TReleaseJson With(std::function<void(TReleaseJson&)> change) {
    TReleaseJson release;
    change(release);
    return release;
}

// CutShort keeps only the first 300 characters of a good reply, so the JSON never closes.
// AbsurdTrackCount gives a medium 150 titles.
INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyTest,
    ::testing::Values(
        TBadReply{"NotJson", "<html>Service Unavailable</html>"},
        TBadReply{"CutShort", ReplyJson({TReleaseJson{}}).substr(0, 300)}, TBadReply{"Empty", ""},
        TBadReply{"AnArray", "[1,2,3]"}, TBadReply{"NoReleases", R"({"id":"x","sectors":1})"},
        TBadReply{"ReleasesNotAList", R"({"releases":{"id":"x"}})"},
        TBadReply{"NoRelease", R"({"releases":[]})"},
        TBadReply{"ReleaseNotAnObject", R"({"releases":[1,"two",null]})"},
        TBadReply{"IdNotAUuid", ReplyJson({With([](TReleaseJson& r) { r.Id = "../../x"; })})},
        TBadReply{"ShortId", ReplyJson({With([](TReleaseJson& r) { r.Id = "x"; })})},
        TBadReply{"NoCredit", ReplyJson({With([](TReleaseJson& r) { r.Credit = "[]"; })})},
        TBadReply{"CreditOfNumbers",
                  ReplyJson({With([](TReleaseJson& r) { r.Credit = R"([{"name":5}])"; })})},
        TBadReply{"CreditNotAList",
                  ReplyJson({With([](TReleaseJson& r) { r.Credit = R"("Someone")"; })})},
        TBadReply{"NoTitle", ReplyJson({With([](TReleaseJson& r) { r.Title = ""; })})},
        TBadReply{"NoMediumForTheDisc", ReplyJson({With([](TReleaseJson& r) {
                      // The disc id now points away from the only medium, and that medium has 2
                      // tracks instead of 3. So neither the id nor the length can match.
                      r.DiscOfMedium = "other";
                      r.Titles = {"1", "2"};
                  })})},
        TBadReply{"AbsurdTrackCount",
                  ReplyJson({With([](TReleaseJson& r) { r.Titles.assign(150, "t"); })})}),
    [](const auto& param) { return std::string(param.param.Name); });

// Every error text starts with "MusicBrainz"; rfind at position 0 checks that prefix.
TEST_P(BadReplyTest, GivesAnErrorAndNoRelease) {
    const TMbReply reply = ParseMusicBrainzReply(GetParam().Json, kDiscId, 3);
    EXPECT_TRUE(reply.Releases.empty());
    EXPECT_NE(reply.Error, "");
    EXPECT_EQ(reply.Error.rfind("MusicBrainz", 0), 0u) << reply.Error;
}

// Only the lowercase hyphenated form is valid. Uppercase, one hex digit short, a slash inside, a
// trailing slash, a path and the empty string are all refused. For each of them CoverPath gives ""
// instead of a path.
TEST(MusicBrainzReplyTest, AnInvalidIdIsNeverAFileName) {
    EXPECT_TRUE(ValidMbid(kRelease1));
    for (const char* bad :
         {"", "../../../../etc/passwd", "5B2B2B9E-1D36-4D1D-9C4F-3A6D1B7D0A01",
          "5b2b2b9e-1d36-4d1d-9c4f-3a6d1b7d0a0", "5b2b2b9e/1d36-4d1d-9c4f-3a6d1b7d0a01",
          "5b2b2b9e-1d36-4d1d-9c4f-3a6d1b7d0a01/"}) {
        EXPECT_FALSE(ValidMbid(bad)) << bad;
        EXPECT_EQ(CoverPath("/tmp/covers", bad), "") << bad;
    }
    // A valid id becomes "<folder>/<id>.jpg".
    EXPECT_EQ(CoverPath("/tmp/covers", kRelease1), "/tmp/covers/" + kRelease1 + ".jpg");
}

// ---- The lookup dialog against the loopback services ----------------------------------------

// The worked example's disc: three tracks.
TCdToc ThreeTracks() {
    return TocOf({150, 18783, 36005}, 36005 + 15790 + 1);
}

// The body the loopback archive serves as the cover; the cached file must equal it byte for byte.
const std::string kCover =
    std::string("\xFF\xD8\xFF\xE0", 4) + "a small cover" + std::string("\xFF\xD9", 2);

class MusicBrainzLookupTest : public ::testing::Test {
protected:
    // Both web settings point at the loopback HTTP server, the archive under "/caa". CDDB is sent
    // to the loopback CDDB server with a scripted query and read.
    void SetUp() override {
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzServerName, Http.Url());
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, CoverArtServerName, Http.Url() + "/caa");
        CddbServerOverride = {"127.0.0.1", Cddb.Port()};
        Script.QueryReply = {"200 rock 1502b003 Cddb Artist / Cddb Title"};
        // The read ends with a lone "." line, which closes a CDDB entry.
        Script.ReadReplies["cddb read rock 1502b003"] = {
            "210 rock 1502b003 entry follows", "TTITLE0=C1", "TTITLE1=C2", "TTITLE2=C3", "."};
        UseScript(Cddb, Script);
        Discs = {TReleaseJson{}};
        // The service: the disc's releases; the archive: a redirect to the image, as it answers.
        Http.OnRequest = [this](const THttpRequest& request) -> THttpAnswer {
            // Service answers are given in turn, and the last one is repeated for every later
            // request. With no queued answers the reply is built from Discs at request time, so a
            // test may change Discs after SetUp.
            if (request.Target.rfind("/ws/2/discid/", 0) == 0) {
                if (!Service.empty()) {
                    THttpAnswer answer = Service.front();
                    if (Service.size() > 1)
                        Service.erase(Service.begin());
                    return answer;
                }
                return JsonAnswer(ReplyJson(Discs));
            }
            // The archive's front-250 request redirects to the image path, and only that path
            // serves CoverBody as image/jpeg.
            if (request.Target == "/caa/release/" + kRelease1 + "/front-250")
                return RedirectAnswer(Http.Url() + "/images/" + kRelease1 + "-250.jpg");
            if (request.Target == "/images/" + kRelease1 + "-250.jpg") {
                THttpAnswer answer;
                answer.Headers = {{"Content-Type", "image/jpeg"}};
                answer.Body = CoverBody;
                return answer;
            }
            // Any other target gets a JSON 404.
            return JsonAnswer(R"({"error":"Not Found"})", 404);
        };
    }
    // The CDDB override is reset so later suites reach no loopback server.
    void TearDown() override { CddbServerOverride = {}; }

    // Shows the dialog with the CDDB start timer and the error pause shortened, the service's
    // pacing off unless a test sets it; returns its result.
    int Run(TCddbForm& form, int timeOutMs = 15000) {
        // A zero start interval and zero pause make the lookup begin and end at once. The retry
        // delay and time-out are set only when the MusicBrainz client exists.
        form.STimer->setInterval(0);
        form.PauseMs = 0;
        if (form.MusicBrainz) {
            form.MusicBrainz->Options().MinIntervalMs = MinIntervalMs;
            form.MusicBrainz->Options().RetryDelayMs = 10;
            form.MusicBrainz->Options().TimeOutMs = timeOutMs;
        }
        // If the dialog is still open after 20 seconds, the safety timer records a failure and
        // presses cancel, so exec returns and the test cannot hang.
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, &form, [&form] {
            ADD_FAILURE() << "the dialog did not end";
            form.TransparentButton1Click();
        });
        safety.start(20000);
        return form.exec();
    }

    // Counts only requests to the discid path; archive and image requests are not included.
    int ServiceRequests() const {
        int n = 0;
        for (const THttpRequest& request : Http.Requests)
            n += request.Target.rfind("/ws/2/discid/", 0) == 0;
        return n;
    }
    // The cover cache lies under the temporary home, named by release id.
    std::string CoverFile() const {
        return (Home.Root / "cache" / "sonmira" / "covers" / (kRelease1 + ".jpg")).string();
    }
    static std::string Log(const TCddbForm& form) {
        return form.Memo1->toPlainText().toStdString();
    }

    TTempHome Home;
    TFakeHttpServer Http;
    TFakeCddbServer Cddb;
    TCddbScript Script;
    std::vector<TReleaseJson> Discs;
    std::vector<THttpAnswer> Service; // answers in turn (the last repeats); empty: Discs
    std::string CoverBody = kCover;
    // Zero turns the service's pacing off; ASecondLookupWaitsForTheServicesPace raises it.
    int MinIntervalMs = 0;
};

TEST_F(MusicBrainzLookupTest, OneReleaseIsTakenAtOnceWithItsCover) {
    TCddbForm form(ThreeTracks());
    ASSERT_NE(form.MusicBrainz, nullptr);
    ASSERT_EQ(Run(form), QDialog::Accepted);

    // The request the service documents, with the program's User-Agent.
    ASSERT_EQ(ServiceRequests(), 1);
    const THttpRequest& request = Http.Requests.front();
    const TCdToc toc = ThreeTracks();
    EXPECT_EQ(request.Method, "GET");
    // The toc parameter is the TOC text with '+' in place of spaces, followed by the include list,
    // JSON format and no CD stubs.
    EXPECT_EQ(request.Target, "/ws/2/discid/" + MusicBrainzDiscId(toc) +
                                  "?toc=1+3+51796+150+18783+36005"
                                  "&inc=recordings+artist-credits&fmt=json&cdstubs=no");
    EXPECT_EQ(request.Headers.at("user-agent"), MusicBrainzUserAgent());
    // The User-Agent starts with "Sonmira/", the version, and " ( ".
    EXPECT_EQ(MusicBrainzUserAgent().rfind(std::string("Sonmira/") + SONMIRA_VERSION + " ( ", 0),
              0u);

    const TCddbResult result = form.Result();
    EXPECT_TRUE(result.Complete);
    EXPECT_EQ(result.Artist, "Dark Tranquillity");
    EXPECT_EQ(result.Title, "Fiction");
    // DiscTitle joins artist and title with " / ".
    EXPECT_EQ(result.DiscTitle, "Dark Tranquillity / Fiction");
    EXPECT_EQ(result.Titles, (std::vector<std::optional<std::string>>{
                                 "Nothing to No One", "The Lesser Faith", "Terminus"}));
    EXPECT_EQ(result.ReleaseId, kRelease1);
    // No CDDB conversation.
    EXPECT_EQ(Cddb.Connections, 0);
    // The cover, through the archive's redirect, in the cache.
    EXPECT_EQ(ReadRaw(CoverFile()), kCover);
    // Exactly one entry in the covers folder, so no temporary file is left beside the cover.
    EXPECT_EQ(CountEntries(std::filesystem::path(CoverFile()).parent_path()), 1);
}

TEST_F(MusicBrainzLookupTest, ReleaseWithoutFrontArtFetchesNoCover) {
    Discs[0].Front = false;
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(Run(form), QDialog::Accepted);
    EXPECT_EQ(form.Result().ReleaseId, kRelease1);
    // The single request is the service's own; no front art means the archive is never asked.
    EXPECT_EQ(Http.Requests.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(CoverFile()));
}

TEST_F(MusicBrainzLookupTest, ACoverTooLargeIsNotKeptAndTheReleaseStillCounts) {
    // One byte over the limit is enough for the cover to be refused.
    CoverBody.assign(TMusicBrainzClient::kMaxCoverBytes + 1, 'x');
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(Run(form), QDialog::Accepted);
    EXPECT_EQ(form.Result().Title, "Fiction");
    EXPECT_FALSE(std::filesystem::exists(CoverFile()));
    EXPECT_NE(Log(form).find("too large"), std::string::npos) << Log(form);
    const std::filesystem::path covers = Home.Root / "cache" / "sonmira" / "covers";
    // The covers folder is either absent or empty, so a refused download leaves nothing behind.
    EXPECT_TRUE(!std::filesystem::exists(covers) || CountEntries(covers) == 0) << "no leftover";
}

TEST_F(MusicBrainzLookupTest, SeveralReleasesGoToTheChooserInTheServicesOrder) {
    TReleaseJson second;
    second.Id = kRelease2;
    second.Title = "Fiction (Reissue)";
    second.Date = "2015";
    second.Country = "DE";
    second.Front = false;
    second.Titles = {"Eins", "Zwei", "Drei"};
    Discs.push_back(second);
    std::vector<std::string> listed;
    TChooserDriver driver([&](TForm2& chooser) {
        listed = ChooserLines(chooser);
        DoubleClickLine(chooser, 1);
    });
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(Run(form), QDialog::Accepted);
    EXPECT_EQ(listed,
              (std::vector<std::string>{"Dark Tranquillity / Fiction (2007-04-23, XE, CD)",
                                        "Dark Tranquillity / Fiction (Reissue) (2015, DE, CD)"}));
    EXPECT_EQ(form.Result().ReleaseId, kRelease2);
    EXPECT_EQ(form.Result().Titles[1], "Zwei");
    EXPECT_EQ(Cddb.Connections, 0);
}

// Escape in the chooser rejects the whole dialog, and no CDDB fallback follows.
TEST_F(MusicBrainzLookupTest, EscapeAtTheChooserCancelsTheLookup) {
    Discs.push_back(TReleaseJson{});
    Discs.back().Id = kRelease2;
    TChooserDriver driver(
        [](TForm2& chooser) { QTest::keyClick(chooser.ListBox1, Qt::Key_Escape); });
    TCddbForm form(ThreeTracks());
    EXPECT_EQ(Run(form), QDialog::Rejected);
    EXPECT_TRUE(driver.Seen);
    EXPECT_FALSE(form.Result().Complete);
    EXPECT_EQ(Cddb.Connections, 0);
}

// Whatever keeps MusicBrainz from answering, the CDDB lookup runs as it always did.
struct TFallbackCase {
    const char* Name;
    std::vector<THttpAnswer> Answers;
    const char* Why; // in the dialog's log
    int Requests;    // to the service
};

// A stalled answer never replies, so only the client's time-out ends the request.
THttpAnswer Stalled() {
    THttpAnswer answer;
    answer.Stall = true;
    return answer;
}

class MusicBrainzFallbackTest : public MusicBrainzLookupTest,
                                public ::testing::WithParamInterface<TFallbackCase> {};

// BusyTwice queues one 503, which repeats, so the single retry also fails and two requests are
// counted. TooLarge pads the body to over one MiB. A redirect to ftp is refused without a second
// request.
INSTANTIATE_TEST_SUITE_P(
    Answers, MusicBrainzFallbackTest,
    ::testing::Values(
        TFallbackCase{
            "NotFound", {JsonAnswer(R"({"error":"Not found"})", 404)}, "does not know", 1},
        TFallbackCase{"BusyTwice", {JsonAnswer("", 503)}, "answered 503", 2},
        TFallbackCase{"ServerError", {JsonAnswer("oops", 500)}, "answered 500", 1},
        TFallbackCase{"Garbage", {JsonAnswer("{\"releases\": [ {\"id\": ")}, "not readable", 1},
        TFallbackCase{
            "NoUsableRelease", {JsonAnswer(R"({"releases":[{"id":5}]})")}, "no usable release", 1},
        TFallbackCase{"TooLarge",
                      {JsonAnswer("{\"pad\":\"" + std::string(1024 * 1024, 'x') + "\"}")},
                      "too large",
                      1},
        TFallbackCase{
            "RedirectToAnotherScheme", {RedirectAnswer("ftp://127.0.0.1/x")}, "refused", 1},
        TFallbackCase{"Stall", {Stalled()}, "no answer in time", 1}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_P(MusicBrainzFallbackTest, CddbAnswersInstead) {
    Service = GetParam().Answers;
    TCddbForm form(ThreeTracks());
    // The stall ends by the time-out, shortened here; the others never wait for it.
    ASSERT_EQ(Run(form, 200), QDialog::Accepted);
    EXPECT_EQ(ServiceRequests(), GetParam().Requests);
    EXPECT_NE(Log(form).find(GetParam().Why), std::string::npos) << Log(form);
    EXPECT_EQ(Cddb.Connections, 1);
    const TCddbResult result = form.Result();
    EXPECT_EQ(result.DiscTitle, "Cddb Artist / Cddb Title");
    // A CDDB result carries no separate artist and no release id; its titles come from the
    // scripted read.
    EXPECT_EQ(result.Artist, std::nullopt);
    EXPECT_EQ(result.ReleaseId, "");
    EXPECT_EQ(result.Titles[0], "C1");
}

// The first 503 is retried after RetryDelayMs, and the second answer succeeds, so CDDB is never
// reached.
TEST_F(MusicBrainzLookupTest, ABusyServiceIsAskedOnceMore) {
    Service = {JsonAnswer("", 503), JsonAnswer(ReplyJson(Discs))};
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(Run(form), QDialog::Accepted);
    EXPECT_EQ(ServiceRequests(), 2);
    EXPECT_EQ(form.Result().ReleaseId, kRelease1);
    EXPECT_EQ(Cddb.Connections, 0);
}

TEST_F(MusicBrainzLookupTest, ARedirectOfTheServiceIsFollowed) {
    // The redirect target also starts with the discid path, so both requests are counted. The
    // second one must ask exactly for the redirect's target.
    Service = {RedirectAnswer(Http.Url() + "/ws/2/discid/moved?fmt=json"),
               JsonAnswer(ReplyJson(Discs))};
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(Run(form), QDialog::Accepted);
    EXPECT_EQ(ServiceRequests(), 2);
    EXPECT_EQ(Http.Requests[1].Target, "/ws/2/discid/moved?fmt=json");
    EXPECT_EQ(form.Result().Title, "Fiction");
}

TEST_F(MusicBrainzLookupTest, SettingOffSendsNothingAndAsksCddb) {
    // With the setting at "0" no client is made, so Run skips the client options and CDDB answers
    // alone.
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzName, "0");
    TCddbForm form(ThreeTracks());
    EXPECT_EQ(form.MusicBrainz, nullptr);
    ASSERT_EQ(Run(form), QDialog::Accepted);
    EXPECT_TRUE(Http.Requests.empty());
    EXPECT_EQ(Cddb.Connections, 1);
    EXPECT_EQ(form.Result().DiscTitle, "Cddb Artist / Cddb Title");
}

TEST_F(MusicBrainzLookupTest, CancelWhileAskingEndsWithoutCddb) {
    Service = {Stalled()};
    TCddbForm form(ThreeTracks());
    QTimer press;
    press.setInterval(1);
    // Polls every millisecond. Once the stalled request has reached the server it presses cancel,
    // which must end the dialog without falling back to CDDB.
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (ServiceRequests() == 1)
            form.TransparentButton1->click();
    });
    press.start();
    EXPECT_EQ(Run(form), QDialog::Rejected);
    EXPECT_EQ(Cddb.Connections, 0);
    EXPECT_FALSE(form.Result().Complete);
}

// Two lookups one after the other: the second request waits for the service's pace, counted from
// the end of the first. Only a lower bound on the gap is checked, which no slow machine can break.
TEST_F(MusicBrainzLookupTest, ASecondLookupWaitsForTheServicesPace) {
    // Each pass makes a new form, so the 400 ms pace must hold across dialogs and not only inside
    // one.
    MinIntervalMs = 400;
    for (int i = 0; i < 2; ++i) {
        TCddbForm form(ThreeTracks());
        ASSERT_EQ(Run(form), QDialog::Accepted);
    }
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const THttpRequest& request : Http.Requests)
        if (request.Target.rfind("/ws/2/discid/", 0) == 0)
            times.push_back(request.Arrived);
    ASSERT_EQ(times.size(), 2u);
    // Arrival times are taken on the server side; only the gap's lower bound is asserted.
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(400));
}

TEST_F(MusicBrainzLookupTest, AServerSettingThatIsNoHttpAddressFallsBackToCddb) {
    // A file: address is rejected before any request is sent, and the lookup goes to CDDB.
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzServerName, "file:///etc");
    TCddbForm form(ThreeTracks());
    ASSERT_EQ(Run(form), QDialog::Accepted);
    EXPECT_TRUE(Http.Requests.empty());
    EXPECT_EQ(Cddb.Connections, 1);
    EXPECT_NE(Log(form).find("not an http(s) address"), std::string::npos);
}

} // namespace
