#include "cddb/CddbProtocol.h"
#include "platform/TextRules.h"

#include <utility>

namespace {

// The first three characters of line are code (a shorter line begins with nothing).
bool BeginsWith(const std::string& line, const char* code) {
    return line.size() >= 3 && line.compare(0, 3, code) == 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A reply that refuses a command: a code of three digits beginning with 4 or 5.
bool IsRefusal(const std::string& line) {
    return line.size() >= 3 && (line[0] == '4' || line[0] == '5') && IsDigit(line[1]) &&
           IsDigit(line[2]) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

// Asks for protocol level 6, at which servers send their entries in UTF-8.
constexpr const char* kProtoCommand = "proto 6";

// Characters of a server's own error text the status line shows.
constexpr std::size_t kStatusTextLength = 120;

// The server's text of a refusal, without its code, for the status line.
std::string RefusalText(const std::string& line) {
    std::string text = line.size() > 4 ? line.substr(4) : std::string();
    const size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.empty())
        text = line;
    CutUtf8(text, kStatusTextLength);
    return text;
}

} // namespace

TCddbProtocol::TCddbProtocol(TCddbLookup& lookup, const TCdToc& toc, std::string hello)
    : FLookup(lookup), FHello(std::move(hello)) {
    ResetCddbLookup(FLookup);
    FLookup.CddbTrackCount = static_cast<int32_t>(toc.Start.size());
    FLookup.QueryArgs = BuildQueryArgs(toc);
}

TCddbStep TCddbProtocol::Finish(TCddbStep step, TCddbEnd end) {
    step.End = end;
    FEnded = true;
    return step;
}

TCddbStep TCddbProtocol::Begin() {
    TCddbStep step;
    if (FEnded)
        return step;
    step.Statuses.push_back("Connecting ...");
    FLookup.CddbState = csConnecting;
    return step;
}

TCddbStep TCddbProtocol::OpenFailed() {
    TCddbStep step;
    if (FEnded)
        return step;
    step.Statuses.push_back("Connection error.");
    return Finish(std::move(step), TCddbEnd::PauseCancel);
}

TCddbStep TCddbProtocol::Connected(int error) {
    TCddbStep step;
    if (FEnded)
        return step;
    if (error != 0)
        return OpenFailed();
    step.Statuses.push_back("Connected ... waiting for reply.");
    return step;
}

TCddbStep TCddbProtocol::TimedOut(int error) {
    if (FEnded || error == 0)
        return {};
    return OpenFailed();
}

TCddbStep TCddbProtocol::Disconnected() {
    TCddbStep step;
    if (FEnded)
        return step;
    step.Statuses.push_back("IDLE");
    FLookup.CddbState = csIdle;
    FTitles = FLookup.CddbTitles;
    FDiscTitle = FLookup.MatchDiscTitle;
    return Finish(std::move(step), TCddbEnd::Ok);
}

TCddbStep TCddbProtocol::Chosen(const std::optional<std::string>& line) {
    TCddbStep step;
    if (FEnded || FLookup.CddbState != csMatches)
        return step;
    if (!line)
        return Finish(std::move(step), TCddbEnd::Cancel);
    FLookup.CddbState = csEntry;
    step.Send.push_back(ParseMatchLine(FLookup, *line, false));
    return step;
}

TCddbStep TCddbProtocol::LineReceived(const std::string& bytes) {
    TCddbStep step;
    if (FEnded)
        return step;
    const std::string L = FUtf8 ? DecodeServerUtf8Text(bytes) : DecodeServerText(bytes);
    TCddbLookup& S = FLookup;
    step.Log.push_back("> " + L);

    // 1. The greeting: say hello.
    if (S.CddbState == csConnecting && BeginsWith(L, "201")) {
        step.Statuses.push_back("Handshaking...");
        step.Log.push_back("< " + FHello);
        step.Send.push_back(FHello);
        S.CddbState = csHello;
    }
    // 2. The reply to the hello: accepted, ask for protocol level 6 (texts in UTF-8).
    if (S.CddbState == csHello && BeginsWith(L, "200")) {
        step.Log.push_back(std::string("< ") + kProtoCommand);
        step.Send.push_back(kProtoCommand);
        S.CddbState = csProto;
        return step;
    }
    // The reply to "proto 6": "201" agrees, and every later line is UTF-8. Any other reply (501
    // for an illegal level, 500 from a server that has no "proto", or whatever else) keeps the
    // lines read as at level 1, and is no error. Either way the query follows.
    if (S.CddbState == csProto) {
        if (BeginsWith(L, "201"))
            FUtf8 = true;
        step.Statuses.push_back("Querying ...");
        step.Log.push_back("< cddb query " + S.QueryArgs);
        step.Send.push_back("cddb query " + S.QueryArgs);
        S.CddbState = csQuery;
        return step;
    }
    // Refused (gnudb refuses a hello without a real e-mail address): the server's own words.
    // Its codes 500 and 433 keep their own texts below.
    if (S.CddbState == csHello && IsRefusal(L) && !BeginsWith(L, "500") && !BeginsWith(L, "433")) {
        step.Statuses.push_back(RefusalText(L));
        return Finish(std::move(step), TCddbEnd::PauseCancel);
    }
    // 3. The reply to the query.
    if (S.CddbState == csQuery) {
        if (BeginsWith(L, "200")) {
            // An exact match: read it at once; this line becomes the entry's first line below.
            step.Statuses.push_back("Querying ...");
            S.CddbState = csEntry;
            step.Send.push_back(ParseMatchLine(S, L, true));
        }
        if (BeginsWith(L, "211")) {
            S.CddbState = csMatches;
            S.MatchLines.clear();
            return step;
        }
        if (BeginsWith(L, "202")) {
            step.Statuses.push_back("Disc not found.");
            return Finish(std::move(step), TCddbEnd::PauseCancel);
        }
    }
    // 4. A list of inexact matches, up to ".": the driver shows the chooser.
    if (S.CddbState == csMatches) {
        if (L == ".") {
            step.Choose = true;
            return step;
        }
        if (S.MatchLines.size() < TCddbLookup::kMaxMatchLines)
            S.MatchLines.push_back(L);
    }
    // 5. The entry, up to ".".
    if (S.CddbState == csEntry) {
        step.Statuses.push_back("Downloading data ...");
        if (L != ".") {
            if (S.EntryLines.size() < TCddbLookup::kMaxEntryLines &&
                S.EntryBytes + L.size() <= TCddbLookup::kMaxEntryBytes) {
                S.EntryLines.push_back(L);
                S.EntryBytes += L.size();
            } else {
                FEntryTooLong = true; // no real entry is this long: it will not be stored
            }
        } else {
            S.CddbState = csDone;
            step.Send.push_back("quit");
            S.CddbTitles = ExtractTitles(S.EntryLines, S.CddbTrackCount);
            FTitles = S.CddbTitles;
            FDiscTitle = S.MatchDiscTitle;
            FComplete = !FEntryTooLong;
        }
    }
    // 6. and 7., in every state.
    if (BeginsWith(L, "500")) {
        step.Statuses.push_back("Syntax error in protocol.");
        return Finish(std::move(step), TCddbEnd::PauseCancel);
    }
    if (BeginsWith(L, "433")) {
        step.Statuses.push_back("Server Full. Try again later !");
        return Finish(std::move(step), TCddbEnd::PauseCancel);
    }
    return step;
}
