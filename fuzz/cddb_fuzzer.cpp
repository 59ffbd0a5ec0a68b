// A whole CDDB lookup from connect to store, every server byte from the fuzzer. The input is cut
// into lines at LF; a line that begins with byte 0x01 is a notice instead of a server line:
// "\x01c<n>" connect (error n % 6), "\x01t<n>" time-out (error n % 6), "\x01o" open failed,
// "\x01d" the server closes. When the lookup asks for the chooser, the next line picks the match
// (its first byte modulo the number of matches, one more meaning Escape; an empty line picks
// nothing). At the end of the input the server closes. A complete result is stored as the disc
// monitor stores it, into a disc database that holds another disc's section, which must stay.
#include "FuzzSupport.h"
#include "cddb/CddbProtocol.h"
#include "platform/ProfileFile.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

const TCdToc kToc{
    .Start = {150, 18783, 36005}, .Audio = {}, .LeadOut = 36005 + 15790 + 1, .Text = {}};
const char* const kOtherSection = "[2a0b1c03]\nartist=Kept\ntitle=Untouched\nnumtracks=3\n";

void Store(const TCddbResult& result) {
    const std::string folder = ScratchFolder() + "/data/sonmira";
    const std::string path = folder + "/cdplayer.ini";
    WriteBytes(path, kOtherSection);
    std::string artist, title;
    SplitDiscTitle(result.DiscTitle, artist, title);
    std::vector<std::pair<std::string, std::string>> keys = {
        {"EntryType", "1"}, {"artist", artist}, {"title", title}, {"numtracks", "3"}};
    for (size_t i = 0; i < result.Titles.size(); ++i)
        keys.emplace_back(std::to_string(i),
                          result.Titles[i].value_or("Track " + std::to_string(i + 1)));
    keys.emplace_back("order", "0 1 2 ");
    keys.emplace_back("numplay", "3");
    TProfileFile ini(path);
    try {
        ini.WriteSection("1502b003", keys);
    } catch (const EProfileError&) {
        std::abort();
    }
    if (ini.ReadString("2a0b1c03", "title", "") != "Untouched" ||
        ini.ReadString("1502b003", "numplay", "") != "3")
        std::abort(); // the store changed another disc or lost its own keys
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScratchFolder();
    const std::string_view input = AsText(data, size);
    TCddbLookup lookup;
    TCddbProtocol protocol(lookup, kToc, "cddb hello smruser localhost smr v1.0");
    bool choosing = false;
    auto apply = [&](const TCddbStep& step) { choosing = step.Choose; };
    apply(protocol.Begin());
    size_t start = 0;
    while (start < input.size() && !protocol.Ended()) {
        size_t end = input.find('\n', start);
        if (end == input.npos)
            end = input.size();
        std::string line(input.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (choosing) {
            const auto& matches = protocol.Lookup().MatchLines;
            if (line.empty()) {
                apply(protocol.Chosen(std::string())); // OK with nothing selected
            } else {
                const size_t pick = static_cast<unsigned char>(line[0]) % (matches.size() + 1);
                apply(protocol.Chosen(pick < matches.size() ? std::optional(matches[pick])
                                                            : std::nullopt));
            }
            continue;
        }
        if (line.size() >= 2 && line[0] == '\x01') {
            const int error = line.size() > 2 ? static_cast<unsigned char>(line[2]) % 6 : 0;
            switch (line[1]) {
            case 'c':
                apply(protocol.Connected(error));
                break;
            case 't':
                apply(protocol.TimedOut(error));
                break;
            case 'o':
                apply(protocol.OpenFailed());
                break;
            case 'd':
                apply(protocol.Disconnected());
                break;
            default:
                apply(protocol.LineReceived(line));
                break;
            }
            continue;
        }
        apply(protocol.LineReceived(line));
    }
    if (!protocol.Ended())
        apply(protocol.Disconnected());
    if (lookup.EntryBytes > TCddbLookup::kMaxEntryBytes ||
        lookup.EntryLines.size() > TCddbLookup::kMaxEntryLines ||
        lookup.MatchLines.size() > TCddbLookup::kMaxMatchLines)
        std::abort(); // memory not bounded
    const TCddbResult result = protocol.Result();
    if (result.Complete)
        Store(result);
    return 0;
}
