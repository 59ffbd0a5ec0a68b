// Answers shaped like the MusicBrainz web service's to a disc id lookup (/ws/2/discid/<id>,
// fmt=json, inc=recordings+artist-credits), for the tests.
#pragma once

#include <string>
#include <vector>

// The disc id of every reply and, by default, of the medium that holds the disc in each release.
inline const std::string kDiscId = "Wn8eRBtfLDfM0qjYPdxrz.Zjs_U-";
inline const std::string kRelease1 = "5b2b2b9e-1d36-4d1d-9c4f-3a6d1b7d0a01";
inline const std::string kRelease2 = "7c1e8f7a-9a3b-4b6e-8d2e-0f5e6c4b3a02";

inline std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Positions and numbers count from 1, and each title is repeated as its recording's title; titles
// go between quotes as they are, with no escaping.
inline std::string TracksJson(const std::vector<std::string>& titles) {
    std::string json = "[";
    for (size_t i = 0; i < titles.size(); ++i) {
        if (i)
            json += ",";
        json += R"({"position":)" + std::to_string(i + 1) + R"(,"number":")" +
                std::to_string(i + 1) + R"(","title":)" + Quoted(titles[i]) +
                R"(,"recording":{"id":"x","title":)" + Quoted(titles[i]) + "}}";
    }
    return json + "]";
}

struct TReleaseJson {
    std::string Id = kRelease1;
    // Raw JSON, an array of name and joinphrase objects, inserted as it stands.
    std::string Credit = R"([{"name":"Dark Tranquillity","joinphrase":""}])";
    std::string Title = "Fiction";
    std::string Date = "2007-04-23";
    std::string Country = "XE";
    bool Front = true;
    // Media before the one that holds the disc, and its own track titles.
    std::string OtherMedia;
    std::vector<std::string> Titles = {"Nothing to No One", "The Lesser Faith", "Terminus"};
    std::string DiscOfMedium = kDiscId;

    // OtherMedia is pasted right before the medium with the disc, which always has position 1 and
    // format CD, so non-empty OtherMedia must end with a comma; Front sets the cover art flag for
    // a front image.
    std::string Json() const {
        return R"({"id":)" + Quoted(Id) + R"(,"title":)" + Quoted(Title) + R"(,"date":)" +
               Quoted(Date) + R"(,"country":)" + Quoted(Country) + R"(,"status":"Official",)" +
               R"("cover-art-archive":{"artwork":true,"count":3,"front":)" +
               (Front ? "true" : "false") + R"(,"back":false},"artist-credit":)" + Credit +
               R"(,"media":[)" + OtherMedia + R"({"position":1,"format":"CD","track-count":)" +
               std::to_string(Titles.size()) + R"(,"discs":[{"id":)" + Quoted(DiscOfMedium) +
               R"(,"sectors":206535}],"tracks":)" + TracksJson(Titles) + "}]}";
    }
};

// Joins the releases with commas inside a disc lookup answer whose id, sectors and offsets stay
// the same whatever the releases hold.
inline std::string ReplyJson(const std::vector<TReleaseJson>& releases) {
    std::string json =
        R"({"id":)" + Quoted(kDiscId) +
        R"(,"sectors":206535,"offset-count":3,"offsets":[150,18901,39738],"releases":[)";
    for (size_t i = 0; i < releases.size(); ++i)
        json += (i ? "," : "") + releases[i].Json();
    return json + "]}";
}
