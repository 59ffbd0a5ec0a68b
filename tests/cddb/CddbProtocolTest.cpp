// The CDDB conversation core, driven directly: each case is a whole conversation (server lines,
// connection notices and the chooser's answer in) with the lines the client sends, the status it
// ends on, how the lookup ends and what it brought.
#include "cddb/CddbProtocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Builds a table of contents with every entry flagged audio, so Audio always has the same length
// as Start; leadOut is stored unchanged.
TCdToc Toc(std::vector<int32_t> starts, int32_t leadOut) {
    TCdToc toc;
    toc.Start = std::move(starts);
    toc.Audio.assign(toc.Start.size(), true);
    toc.LeadOut = leadOut;
    return toc;
}

// One input to the conversation.
struct TEvent {
    // Each kind selects one protocol call in the test: Connect goes to Connected, Line to
    // LineReceived, TimeOut to TimedOut, Close to Disconnected, Choose to Chosen, OpenFails to
    // OpenFailed.
    enum TKind { Connect, Line, TimeOut, Close, Choose, OpenFails } Kind;
    std::string Text; // Line: the server's bytes; Choose: the chosen line ("" = Escape)
    // Passed as the argument of Connected or TimedOut; the cases use 0 for no error and a nonzero
    // value for a failure.
    int Error = 0;    // Connect, TimeOut
};

// Shorthand for one server line; Error stays 0.
TEvent S(std::string line) {
    return {TEvent::Line, std::move(line)};
}
// Error is 0, so this is a successful connection.
const TEvent kConnect{TEvent::Connect, ""};
const TEvent kClose{TEvent::Close, ""};
// Shorthand for the chooser's answer; an empty line means Escape and reaches Chosen as
// std::nullopt.
TEvent Pick(std::string line) {
    return {TEvent::Choose, std::move(line)};
}

// The hello every case sends first unless it sets its own Hello.
const std::string kHello = "cddb hello smruser localhost smr v1.0";
// The query expected for the three-track table of contents built in the test.
const std::string kQuery = "cddb query 1502b003 3 150 18783 36005 690";

// One parameterised case. Every field after End has a default, so a case that fails can stop
// listing fields after End. DiscTitle and Titles are compared only when Complete is true.
struct TConversation {
    const char* Name;
    std::vector<TEvent> Events;
    std::vector<std::string> Sent;
    std::string Status; // the status text at the end
    TCddbEnd End;
    bool Complete = false;
    // Placed last so most brace lists can leave it out; only OwnHello sets it.
    std::string DiscTitle = {};
    // One optional per track, nullopt where no TTITLE line arrived, as in MissingTitleStaysEmpty.
    std::vector<std::optional<std::string>> Titles = {};
    std::string Hello = kHello;
};

// Sent right after the hello is accepted, asking for protocol level 6.
const std::string kProto = "proto 6";
// Default reply to kProto in Greeted; CddbProtoRefused feeds other replies instead.
const std::string kAgreed = "201 OK, CDDB protocol level now: 6";

// Connected, greeted, hello accepted and the reply to "proto 6" (agreed unless told otherwise).
std::vector<TEvent> Greeted(std::vector<TEvent> rest, const std::string& protoReply = kAgreed) {
    // The greeting, the hello reply and the proto reply come in the order the client sends kHello
    // and then kProto.
    std::vector<TEvent> events = {kConnect, S("201 test CDDBP server v1.5 ready"),
                                  S("200 Hello and welcome"), S(protoReply)};
    // rest follows the handshake unchanged, so a case lists only what comes after the proto reply.
    events.insert(events.end(), rest.begin(), rest.end());
    return events;
}

// A whole entry reply: a 210 header, the entry lines and the "." that ends it, with one TTITLE
// line for each of the three tracks.
const std::vector<TEvent> kEntry = {S("210 rock 1502b003 CD database entry follows"),
                                    S("# xmcd"),
                                    S("DTITLE=A / B"),
                                    S("TTITLE0=One"),
                                    S("TTITLE1=Two"),
                                    S("TTITLE2=Three"),
                                    S(".")};

// Concatenates the parts in order, so a conversation can be built from Greeted, kEntry and
// trailing events.
std::vector<TEvent> Join(std::vector<std::vector<TEvent>> parts) {
    std::vector<TEvent> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Empty fixture; every TConversation value runs through the single test below.
class CddbConversation : public ::testing::TestWithParam<TConversation> {};

} // namespace

TEST_P(CddbConversation, SendsRepliesAndEndsAsTheProtocolSays) {
    const TConversation& c = GetParam();
    TCddbLookup lookup;
    // The same three-track table of contents serves every case; only the hello varies.
    TCddbProtocol protocol(lookup, Toc({150, 18783, 36005}, 36005 + 15790 + 1), c.Hello);
    std::vector<std::string> sent;
    // Begin must replace this with "Connecting ...", so a final "IDLE" in a case has to be
    // reported by the protocol itself.
    std::string status = "IDLE";
    TCddbEnd end = TCddbEnd::None;
    bool choosing = false;
    // Folds each step into the running record. Sent lines accumulate, only the last status of a
    // step counts, the chooser flag reflects only the latest step, and an end may be reported at
    // most once.
    auto apply = [&](const TCddbStep& step) {
        sent.insert(sent.end(), step.Send.begin(), step.Send.end());
        if (!step.Statuses.empty())
            status = step.Statuses.back();
        // Overwritten by every step, so a Choose event passes only if the step just before it
        // asked for the chooser.
        choosing = step.Choose;
        if (step.End != TCddbEnd::None) {
            // Once a lookup has ended, every later step must report End None.
            // NoMatchThenMoreLinesAreIgnored checks this by feeding a 433 and a close after the
            // 202.
            EXPECT_EQ(end, TCddbEnd::None) << "ended twice";
            end = step.End;
        }
    };
    // Every conversation starts with Begin, which must report "Connecting ..." before any event is
    // fed.
    apply(protocol.Begin());
    EXPECT_EQ(status, "Connecting ...");
    // Events are applied strictly in list order, and each one calls exactly one protocol entry
    // point.
    for (const TEvent& e : c.Events) {
        switch (e.Kind) {
        case TEvent::Connect:
            apply(protocol.Connected(e.Error));
            break;
        case TEvent::OpenFails:
            apply(protocol.OpenFailed());
            break;
        case TEvent::Line:
            apply(protocol.LineReceived(e.Text));
            break;
        case TEvent::TimeOut:
            apply(protocol.TimedOut(e.Error));
            break;
        case TEvent::Close:
            apply(protocol.Disconnected());
            break;
        case TEvent::Choose:
            EXPECT_TRUE(choosing) << "the chooser was not asked for";
            // An empty Text becomes std::nullopt, the Escape answer; any other text is passed as
            // the chosen match line.
            apply(protocol.Chosen(e.Text.empty() ? std::nullopt
                                                 : std::optional<std::string>(e.Text)));
            break;
        }
    }
    EXPECT_EQ(sent, c.Sent);
    EXPECT_EQ(status, c.Status);
    EXPECT_EQ(end, c.End);
    // Ended must agree with whether any step reported an end.
    EXPECT_EQ(protocol.Ended(), c.End != TCddbEnd::None);
    const TCddbResult result = protocol.Result();
    EXPECT_EQ(result.Complete, c.Complete);
    // Titles are not compared for incomplete results, whose contents these cases leave open.
    if (c.Complete) {
        EXPECT_EQ(result.DiscTitle, c.DiscTitle);
        EXPECT_EQ(result.Titles, c.Titles);
    }
}

// ExactMatch sends the hello, the proto request and the query, then a read built from the 200
// line's category and id, then "quit" once the "." ends the entry. ChooserEscaped ends with Cancel
// while the status stays "Querying ...". The failure cases end with PauseCancel.
// UnnamedRepliesGetNoReaction sends nothing and ends Ok on close.
INSTANTIATE_TEST_SUITE_P(
    Conversations, CddbConversation,
    ::testing::Values(
        TConversation{"ExactMatch",
                      Join({Greeted({S("200 rock 1502b003 A / B")}), kEntry, {kClose}}),
                      {kHello, kProto, kQuery, "cddb read rock 1502b003", "quit"},
                      "IDLE",
                      TCddbEnd::Ok,
                      true,
                      "A / B",
                      {"One", "Two", "Three"}},
        TConversation{
            "InexactMatchChosen",
            Join({Greeted({S("211 Found inexact matches, list follows"), S("rock 1502b003 A / B"),
                           S("misc 1502b004 C / D"), S("."), Pick("misc 1502b004 C / D")}),
                  kEntry,
                  {kClose}}),
            {kHello, kProto, kQuery, "cddb read misc 1502b004", "quit"},
            "IDLE",
            TCddbEnd::Ok,
            true,
            "C / D",
            {"One", "Two", "Three"}},
        TConversation{"ChooserEscaped",
                      Greeted({S("211 inexact"), S("rock 1502b003 A / B"), S("."), Pick("")}),
                      {kHello, kProto, kQuery},
                      "Querying ...",
                      TCddbEnd::Cancel},
        TConversation{"NoMatchThenMoreLinesAreIgnored",
                      Greeted({S("202 No match for disc ID 1502b003."), S("433 full"), kClose}),
                      {kHello, kProto, kQuery},
                      "Disc not found.",
                      TCddbEnd::PauseCancel},
        TConversation{"ServerFullGreeting",
                      {kConnect, S("433 No connections allowed: 60 users")},
                      {},
                      "Server Full. Try again later !",
                      TCddbEnd::PauseCancel},
        TConversation{"SyntaxErrorToTheHello",
                      {kConnect, S("201 ready"), S("500 Command syntax error")},
                      {kHello},
                      "Syntax error in protocol.",
                      TCddbEnd::PauseCancel},
        TConversation{
            "RefusedHelloShowsTheServersText",
            {kConnect, S("201 ready"), S("431 Invalid hello: use a real e-mail address  "), kClose},
            {kHello},
            "Invalid hello: use a real e-mail address",
            TCddbEnd::PauseCancel},
        TConversation{"RefusalWithoutTextShowsTheLine",
                      {kConnect, S("201 ready"), S("402")},
                      {kHello},
                      "402",
                      TCddbEnd::PauseCancel},
        TConversation{"OwnHello",
                      {kConnect, S("201 ready"), S("200 Hello")},
                      {"cddb hello me example.org smr v1.0", kProto},
                      "Handshaking...",
                      TCddbEnd::None,
                      false,
                      "",
                      {},
                      "cddb hello me example.org smr v1.0"},
        TConversation{"ConnectFails",
                      {{TEvent::Connect, "", 2}},
                      {},
                      "Connection error.",
                      TCddbEnd::PauseCancel},
        TConversation{
            "OpenFails", {{TEvent::OpenFails, ""}}, {}, "Connection error.", TCddbEnd::PauseCancel},
        TConversation{"TimeOutWithoutErrorIsIgnored",
                      {kConnect, {TEvent::TimeOut, "", 0}, S("201 ready")},
                      {kHello},
                      "Handshaking...",
                      TCddbEnd::None},
        TConversation{"TimeOutWithError",
                      {kConnect, S("201 ready"), {TEvent::TimeOut, "", 3}, S("200 Hello")},
                      {kHello},
                      "Connection error.",
                      TCddbEnd::PauseCancel},
        TConversation{"UnnamedRepliesGetNoReaction",
                      {kConnect, S("200 read-only greeting"), S("403 corrupt"), S("20"),
                       S(std::string("\x01\x02\x03")), kClose},
                      {},
                      "IDLE",
                      TCddbEnd::Ok},
        TConversation{"CloseInTheEntryLeavesItIncomplete",
                      Greeted({S("200 rock 1502b003 A / B"), S("TTITLE0=One"), kClose}),
                      {kHello, kProto, kQuery, "cddb read rock 1502b003"},
                      "IDLE",
                      TCddbEnd::Ok},
        TConversation{
            "ReadErrorIsAnEntryLine",
            Greeted({S("200 rock 1502b003 A / B"), S("401 rock 1502b003 No such entry"), kClose}),
            {kHello, kProto, kQuery, "cddb read rock 1502b003"},
            "IDLE",
            TCddbEnd::Ok},
        TConversation{"ServerFullInTheMatchList",
                      Greeted({S("211 inexact"), S("rock 1502b003 A / B"), S("433 full now")}),
                      {kHello, kProto, kQuery},
                      "Server Full. Try again later !",
                      TCddbEnd::PauseCancel},
        TConversation{
            "MissingTitleStaysEmpty",
            Join({Greeted({S("200 rock 1502b003 A")}), {S("TTITLE1=Two"), S("."), kClose}}),
            {kHello, kProto, kQuery, "cddb read rock 1502b003", "quit"},
            "IDLE",
            TCddbEnd::Ok,
            true,
            "A",
            {std::nullopt, "Two", std::nullopt}},
        // Protocol level 6: the server agrees, and its lines are UTF-8.
        TConversation{
            "Level6TextsInUtf8",
            Join({Greeted({S("200 rock 1502b003 \u5BBF\u6728 / \u6D77\u306E\u5149")}),
                  {S("TTITLE0=\u6625"), S("TTITLE1=\u039F\u03C5\u03C1\u03B1\u03BD\u03CC\u03C2"),
                   S("TTITLE2=\u041C\u0438\u0440"), S("."), kClose}}),
            {kHello, kProto, kQuery, "cddb read rock 1502b003", "quit"},
            "IDLE",
            TCddbEnd::Ok,
            true,
            "\u5BBF\u6728 / \u6D77\u306E\u5149",
            {"\u6625", "\u039F\u03C5\u03C1\u03B1\u03BD\u03CC\u03C2", "\u041C\u0438\u0440"}},
        // At level 6 a line that is not UTF-8 is read as ISO-8859-1, and only that line.
        TConversation{"Level6LineNotInUtf8IsReadAsLatin1",
                      Join({Greeted({S("200 rock 1502b003 Bj\xF6rk / Homog\xE9nic")}),
                            {S("TTITLE0=J\xF3ga"), S("TTITLE1=\u5BBF"), S("TTITLE2=\xC3\xA9\xFF"),
                             S("."), kClose}}),
                      {kHello, kProto, kQuery, "cddb read rock 1502b003", "quit"},
                      "IDLE",
                      TCddbEnd::Ok,
                      true,
                      "Bj\u00F6rk / Homog\u00E9nic",
                      {"J\u00F3ga", "\u5BBF", "\u00C3\u00A9\u00FF"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// A server that does not agree to "proto 6", whatever it answers, is no error: the lookup goes
// on at level 1 and reads ISO-8859-1, UTF-8 bytes included, as it always did.
class CddbProtoRefused : public ::testing::TestWithParam<std::string> {};

// Each parameter is a reply to "proto 6" other than agreement; the handshake must still move on to
// the query.
TEST_P(CddbProtoRefused, TheLookupGoesOnAtLevel1) {
    TCddbLookup lookup;
    TCddbProtocol protocol(lookup, Toc({150, 18783, 36005}, 36005 + 15790 + 1), kHello);
    std::vector<std::string> sent;
    // Holds only the latest step, so the status check sees just the step that answered the proto
    // reply.
    TCddbStep last;
    // No step fed here may end the lookup, whatever the proto reply was.
    auto feed = [&](TCddbStep step) {
        sent.insert(sent.end(), step.Send.begin(), step.Send.end());
        EXPECT_EQ(step.End, TCddbEnd::None);
        last = std::move(step);
    };
    // The results of Begin and Connected are dropped; only the line replies go through feed.
    protocol.Begin();
    protocol.Connected(0);
    for (const std::string& line : {std::string("201 ready"), std::string("200 Hello"), GetParam()})
        feed(protocol.LineReceived(line));
    // Any proto reply yields exactly one status, "Querying ...", showing that the query followed.
    EXPECT_EQ(last.Statuses, std::vector<std::string>{"Querying ..."});
    // Stays false when level 6 was not agreed, so the entry lines below are read byte by byte as
    // ISO-8859-1.
    EXPECT_FALSE(protocol.Utf8());
    // These lines mix single high bytes with multi-byte sequences; at level 1 each byte maps to
    // one character, as the expected DiscTitle and Titles show.
    for (const char* line : {"200 rock 1502b003 Bj\xF6rk / \xC3\xA9t\xE9", "TTITLE0=J\xF3ga",
                             "TTITLE1=\xE5\xAE\xBF", "TTITLE2=Three", "."})
        feed(protocol.LineReceived(line));
    // This step is not fed, so the "quit" in the expected list must come from the step that read
    // ".".
    protocol.Disconnected();
    EXPECT_EQ(sent, (std::vector<std::string>{kHello, kProto, kQuery, "cddb read rock 1502b003",
                                              "quit"}));
    const TCddbResult result = protocol.Result();
    ASSERT_TRUE(result.Complete);
    EXPECT_EQ(result.DiscTitle, "Bj\u00F6rk / \u00C3\u00A9t\u00E9");
    EXPECT_EQ(result.Titles, (std::vector<std::optional<std::string>>{
                                 "J\u00F3ga", "\u00E5\u00AE\u00BF", "Three"}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CddbProtoRefused,
    ::testing::Values("501 Illegal protocol level.", "502 Protocol level already 1.",
                      "500 Unrecognized command.", "433 No connections allowed",
                      "200 CDDB protocol level: current 1, supported 5", ""),
    [](const auto& testInfo) {
        // Names come from the first three characters, so "501 Illegal protocol level." gives
        // Code501. The empty reply has no digits and is named EmptyLine. Each of the six names is
        // distinct.
        const std::string& line = testInfo.param;
        return line.empty() ? std::string("EmptyLine") : "Code" + line.substr(0, 3);
    });

// Feeds TTITLE0 lines of 8000 x's until their total passes kMaxEntryBytes by at least one line. It
// then checks that the byte counter never went over the limit and that the entry is not complete.
TEST(CddbConversationLimits, AnEntryBeyondItsLimitsIsNeverComplete) {
    TCddbLookup lookup;
    // One track is enough here, since only the size of the entry matters.
    TCddbProtocol protocol(lookup, Toc({150}, 4650), kHello);
    protocol.Begin();
    protocol.Connected(0);
    // A 201 answers the proto request, then a 200 match makes the following lines be read as the
    // entry.
    for (const char* line : {"201 ready", "200 hello", "201 proto", "200 rock 01000401 A / B"})
        protocol.LineReceived(line);
    const std::string big(8000, 'x');
    // Runs while i*8000 <= limit + 8000. If the limit were 16000, i would run from 0 to 3: four
    // lines carrying 32000 x's.
    for (std::size_t i = 0; i * big.size() <= TCddbLookup::kMaxEntryBytes + big.size(); ++i)
        protocol.LineReceived("TTITLE0=" + big);
    protocol.LineReceived(".");
    // EntryBytes is read straight from the lookup shared with the protocol, so the counter itself
    // must stop at the limit.
    EXPECT_LE(lookup.EntryBytes, TCddbLookup::kMaxEntryBytes);
    EXPECT_FALSE(protocol.Result().Complete);
}

TEST(CddbConversationLimits, AFloodOfMatchesIsKeptUpToItsLimit) {
    TCddbLookup lookup;
    TCddbProtocol protocol(lookup, Toc({150}, 4650), kHello);
    // Connected is never called here; lines are fed straight after Begin.
    protocol.Begin();
    for (const char* line : {"201 ready", "200 hello", "201 proto", "211 inexact"})
        protocol.LineReceived(line);
    // Feeds 50 more match lines than the limit; the ids cycle through ten values, so duplicates
    // arrive too.
    for (std::size_t i = 0; i < TCddbLookup::kMaxMatchLines + 50; ++i)
        protocol.LineReceived("rock 0000000" + std::to_string(i % 10) + " A / B");
    // The "." that ends the list must still ask for the chooser even though lines were dropped.
    EXPECT_TRUE(protocol.LineReceived(".").Choose);
    // The kept list is capped at exactly kMaxMatchLines entries.
    EXPECT_EQ(lookup.MatchLines.size(), TCddbLookup::kMaxMatchLines);
}
