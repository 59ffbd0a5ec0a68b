// The disc database: the disc key, the default entry, loading a section over it, saving it.
#include "tests/discinfo/DiscInfoFixture.h"

#include <filesystem>

namespace {

using Order = std::vector<uint8_t>;
using Titles = std::vector<std::string>;

// --- The disc key ---

struct TKeyCase {
    const char* Name;
    std::vector<int32_t> Starts;
    int32_t LeadOut;
    const char* Key;
};
void PrintTo(const TKeyCase& c, std::ostream* os) {
    *os << c.Name;
}

class DiscKey : public DiscInfoFixture, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(DiscKey, SumsTheTrackStartsAndTheLengthOfShortDiscs) {
    InsertDisc(GetParam().Starts, GetParam().LeadOut);
    OpenPlayer();
    Player->SetTimeFormat(tfTMSF);
    Info->ComputeDiscKey();
    EXPECT_EQ(Info->DiscKey, GetParam().Key);
    EXPECT_EQ(Player->TimeFormat(), tfTMSF); // restored
}

INSTANTIATE_TEST_SUITE_P(
    Discs, DiscKey,
    ::testing::Values(
        // Tracks at 00:02:00 and 03:40:20, disc length 07:01:10: 512 + 206868 + 31585.
        TKeyCase{"WorkedExample", {150, 16520}, 150 + 31585 + 1, "3A575"},
        // One track at 00:02:00, 2 minutes long (8999 frames as MCI reports it): 512 + 8999.
        TKeyCase{"OneTrack", {150}, 150 + 9000, "2527"},
        // 00:02:00, 04:10:33, 08:00:05: three tracks, so no length: 789542.
        TKeyCase{"ThreeTracks", {150, 18783, 36005}, 51796, "C0C26"},
        TKeyCase{"ThreeTracksOtherLength", {150, 18783, 36005}, 60000, "C0C26"},
        // Same starts as the worked example, one frame longer: a different section.
        TKeyCase{"TwoTracksLonger", {150, 16520}, 150 + 31585 + 2, "3A576"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(DiscInfoFixture, ComputingTheKeyKeepsTheMsfFormatToo) {
    InsertDisc({150, 16520}, 31736);
    OpenPlayer();
    Player->SetTimeFormat(tfMSF);
    Info->ComputeDiscKey();
    EXPECT_EQ(Player->TimeFormat(), tfMSF);
    EXPECT_EQ(Info->DiscKey, "3A575");
}

// --- Loading ---

class DiscDatabase : public DiscInfoFixture {
protected:
    // A five-track disc (key 7A9A7 is not used: the tests name the section through DiscKey).
    void SetUp() override {
        DiscInfoFixture::SetUp();
        InsertDisc({150, 1000, 2000, 3000, 4000}, 5000);
        OpenPlayer();
        Info->ComputeDiscKey();
        Key = Info->DiscKey;
    }
    void Load(const std::string& body) {
        WriteIni("[" + Key + "]\n" + body);
        Info->LoadDiscInfo();
    }
    std::string Key;
};

TEST_F(DiscDatabase, WithoutASectionTheDefaultsStay) {
    Info->LoadDiscInfo();
    EXPECT_EQ(Info->EntryType, 1);
    EXPECT_EQ(Info->Artist(), "New Artist");
    EXPECT_EQ(Info->Title(), "New Title");
    EXPECT_EQ(Info->NumTracks(), 5);
    EXPECT_EQ(Info->NumPlay(), 5);
    EXPECT_EQ(Info->TrackTitles(), (Titles{"Track 1", "Track 2", "Track 3", "Track 4", "Track 5"}));
    EXPECT_EQ(Info->PlayOrder(), (Order{0, 1, 2, 3, 4}));
    EXPECT_FALSE(std::filesystem::exists(IniPath())); // reading creates nothing
}

TEST_F(DiscDatabase, ASectionIsLaidOverTheDefaults) {
    Load("EntryType=1\nartist=Some Artist\ntitle=Some Title\nnumtracks=5\n0=Intro\n"
         "2=Middle\norder=4 3 2 1 0 \nnumplay=5\n");
    EXPECT_EQ(Info->Artist(), "Some Artist");
    EXPECT_EQ(Info->Title(), "Some Title");
    EXPECT_EQ(Info->TrackTitles(), (Titles{"Intro", "Track 2", "Middle", "Track 4", "Track 5"}));
    EXPECT_EQ(Info->PlayOrder(), (Order{4, 3, 2, 1, 0}));
}

// A disc with CD-Text: its texts stand in for the defaults, a section of the database wins over
// them, and a long CD-Text artist is cut as a stored one is.
class DiscDatabaseCdText : public DiscInfoFixture {
protected:
    void SetUp() override {
        DiscInfoFixture::SetUp();
        auto toc = std::make_shared<TCdToc>(*MakeToc({150, 1000, 2000}, 3000));
        toc->Text.Performer = std::string(60, 'P');
        toc->Text.Title = "Disc Title";
        toc->Text.Tracks = {"First", ""};
        State->Toc = toc;
        OpenPlayer();
        Info->ComputeDiscKey();
    }
};

TEST_F(DiscDatabaseCdText, WithoutASectionTheCdTextStandsInForTheDefaults) {
    Info->LoadDiscInfo();
    EXPECT_EQ(Info->Artist(), std::string(TMMCDInfo::kMaxTextLength, 'P'));
    EXPECT_EQ(Info->Title(), "Disc Title");
    EXPECT_EQ(Info->TrackTitles(), (Titles{"First", "Track 2", "Track 3"}));
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

TEST_F(DiscDatabaseCdText, ASectionWinsOverTheCdText) {
    WriteIni("[" + Info->DiscKey + "]\nEntryType=1\nartist=Stored\nnumtracks=3\n1=Second\n");
    Info->LoadDiscInfo();
    EXPECT_EQ(Info->Artist(), "Stored");
    EXPECT_EQ(Info->Title(), "Disc Title"); // the section has no title: the CD-Text's stays
    EXPECT_EQ(Info->TrackTitles(), (Titles{"First", "Second", "Track 3"}));
}

TEST_F(DiscDatabase, AnotherEntryTypeIsIgnored) {
    Load("EntryType=2\nartist=Other Player\nnumtracks=2\n");
    EXPECT_EQ(Info->Artist(), "New Artist");
    EXPECT_EQ(Info->NumTracks(), 5);
    Info->SaveDiscInfo();
    EXPECT_NE(ReadIni().find("EntryType=1\n"), std::string::npos);
}

TEST_F(DiscDatabase, KeysAndSectionNamesInOtherCasesAndHexIntegers) {
    std::string lower = Key;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    WriteIni("[" + lower + "]\nENTRYTYPE=0x1\nArtist=Case\nNUMTRACKS=3\n");
    Info->LoadDiscInfo();
    EXPECT_EQ(Info->Artist(), "Case");
    EXPECT_EQ(Info->NumTracks(), 3);
}

struct TOrderCase {
    const char* Name;
    std::string Body;
    Order Expected;
};
void PrintTo(const TOrderCase& c, std::ostream* os) {
    *os << c.Name;
}

class PlayOrder : public DiscDatabase, public ::testing::WithParamInterface<TOrderCase> {};

TEST_P(PlayOrder, ReadsTokensAndRepairsBadOnes) {
    Load("EntryType=1\n" + GetParam().Body);
    EXPECT_EQ(Info->PlayOrder(), GetParam().Expected);
    EXPECT_EQ(Info->NumPlay(), GetParam().Expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, PlayOrder,
    ::testing::Values(
        TOrderCase{"BadTokenStopsTheRest", "numplay=4\norder=3 1 x 2\n", {3, 1, 2, 3}},
        TOrderCase{"IndexNotBelowTrackCount", "numplay=3\norder=1 5 4\n", {1, 1, 4}},
        TOrderCase{"TooFewTokens", "numplay=4\norder=2 \n", {2, 1, 2, 3}},
        TOrderCase{"TokensWrapModulo256", "numplay=2\norder=257 -255\n", {1, 1}},
        TOrderCase{"NoOrderAndOtherCount", "numplay=3\n", {0, 0, 0}},
        TOrderCase{"NoOrderAndSameCount", "numplay=5\n", {0, 1, 2, 3, 4}},
        TOrderCase{"NumPlayWraps", "numplay=258\norder=4 3\n", {4, 3}},
        TOrderCase{"NumPlayNotAnInteger", "numplay=many\norder=1 0\n", {1, 0, 2, 3, 4}},
        TOrderCase{"EmptyOrder", "numplay=5\norder=\n", {0, 1, 2, 3, 4}}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(DiscDatabase, TrackCountsWrapAndBadOnesKeepTheDefault) {
    Load("EntryType=1\nnumtracks=258\n");
    EXPECT_EQ(Info->NumTracks(), 2);
    Load("EntryType=1\nnumtracks=lots\n");
    EXPECT_EQ(Info->NumTracks(), 5);
    Load("EntryType=1\nnumtracks=99999999999999999999\n");
    EXPECT_EQ(Info->NumTracks(), 5);
}

// A stored track count above the drive's: every track of the entry still has a title.
TEST_F(DiscDatabase, MoreStoredTracksThanTheDriveHasGetTitles) {
    Load("EntryType=1\nnumtracks=7\n6=Bonus\nnumplay=7\norder=6 5 4 3 2 1 0\n");
    ASSERT_EQ(Info->TrackTitles().size(), 7u);
    EXPECT_EQ(Info->TrackTitles()[5], "Track 6");
    EXPECT_EQ(Info->TrackTitles()[6], "Bonus");
    EXPECT_EQ(Info->PlayOrder(), (Order{6, 5, 4, 3, 2, 1, 0}));
}

TEST_F(DiscDatabase, DamagedLinesAndLongTextsDoNoHarm) {
    Load(std::string("\x01\x02 garbage line\n=no key\nEntryType=1\n[unclosed\nartist=") +
         std::string(300, 'x') + "\ntitle=   spaced   \n");
    EXPECT_EQ(Info->EntryType, 1);
    EXPECT_EQ(Info->Artist(), std::string(49, 'x'));
    EXPECT_EQ(Info->Title(), "spaced");
}

// --- Saving ---

TEST_F(DiscDatabase, SaveWritesTheKeysInOrderAndLeavesDefaultTitlesOut) {
    WriteIni("; comment\n[other]\nkeep=1\n");
    Info->LoadDiscInfo();
    Info->SetArtist("A");
    Info->SetTitle("T");
    Info->SaveDiscInfo();
    EXPECT_EQ(ReadIni(), "; comment\n[other]\nkeep=1\n[" + Key +
                             "]\nEntryType=1\nartist=A\ntitle=T\nnumtracks=5\n"
                             "order=0 1 2 3 4 \nnumplay=5\n");
    // Read back: the same entry.
    Info->LoadDiscInfo();
    EXPECT_EQ(Info->Artist(), "A");
    EXPECT_EQ(Info->TrackTitles()[4], "Track 5");
}

TEST_F(DiscDatabase, SaveWritesEveryTitleOnceOneDiffers) {
    Load("EntryType=1\nstray=lost on save\n");
    Titles titles = Info->TrackTitles();
    titles[3] = "Four";
    Info->SetTrackTitles(titles);
    Info->SetNumPlay(2);
    Info->SetPlayOrder(0, 4);
    Info->SetPlayOrder(1, 3);
    Info->SaveDiscInfo();
    EXPECT_EQ(ReadIni(), "[" + Key +
                             "]\nEntryType=1\nartist=New Artist\ntitle=New Title\nnumtracks=5\n"
                             "0=Track 1\n1=Track 2\n2=Track 3\n3=Four\n4=Track 5\n"
                             "order=4 3 \nnumplay=2\n");
}

// A lookup that brought fewer titles than the entry has tracks: the missing ones are saved with
// their default titles, so the section is whole and reads back.
TEST_F(DiscDatabase, ShortTitleListsSaveWhole) {
    Info->LoadDiscInfo();
    Info->SetTrackTitles({"Only"});
    Info->SaveDiscInfo();
    Info->LoadDiscInfo();
    EXPECT_EQ(Info->TrackTitles(), (Titles{"Only", "Track 2", "Track 3", "Track 4", "Track 5"}));
}

TEST_F(DiscDatabase, NoDiscSavesNothing) {
    Info->DiscKey = "No Disc";
    Info->SaveDiscInfo();
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

TEST_F(DiscDatabase, AFileThatCannotBeWrittenRaisesTheProfileError) {
    // A folder that is a plain file: no user, not even root, can write below it.
    std::string notAFolder = Home.path().toStdString() + "/plain";
    std::ofstream(notAFolder) << "x";
    Info->SetIniFile(notAFolder + "/cdplayer.ini");
    Info->LoadDiscInfo(); // reading a file that cannot exist gives the defaults
    EXPECT_EQ(Info->Artist(), "New Artist");
    try {
        Info->SaveDiscInfo();
        ADD_FAILURE() << "saved";
    } catch (const EProfileError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + notAFolder + "/cdplayer.ini");
    }
}

} // namespace
