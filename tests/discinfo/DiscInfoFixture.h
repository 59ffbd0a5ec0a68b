// A disc monitor on a CD device whose drive the test scripts (or a generated image), with the
// disc database in a temporary Windows directory.
#pragma once

#include "discinfo/MMCDInfo.h"
#include "tests/platform/cdaudio/CdTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class DiscInfoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        ASSERT_TRUE(Home.isValid());
        setenv("XDG_DATA_HOME", Home.path().toUtf8().constData(), 1);
        State = std::make_shared<TFakeCdDrive::TState>();
        Player = std::make_unique<TCDAudio>();
        Player->SetDriveFactory([s = State] { return std::make_unique<TFakeCdDrive>(s); });
        Info = std::make_unique<TMMCDInfo>();
        Info->SetEnabled(false); // the test ticks with Poll()
        Info->SetPlayer(Player.get());
        Info->OnReady = [this](QObject*) { FEvents.push_back("ready"); };
        Info->OnDoorOpen = [this](QObject*) { FEvents.push_back("open"); };
        Info->OnDoorClose = [this](QObject*) { FEvents.push_back("close"); };
        Info->OnTimer = [this](QObject*) { FEvents.push_back("timer"); };
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    // An audio disc with these track starts (absolute frames) and lead-out.
    void InsertDisc(const std::vector<int32_t>& starts, int32_t leadOut,
                    const std::vector<bool>& audio = {}) {
        State->Toc = MakeToc(starts, leadOut, audio);
    }
    void OpenPlayer() { Player->Open(); }

    std::string IniPath() const { return Info->IniFile(); }
    void WriteIni(const std::string& text) { std::ofstream(IniPath(), std::ios::binary) << text; }
    std::string ReadIni() const {
        std::ifstream in(IniPath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The events since the last call, ticks left out.
    std::vector<std::string> TakeEvents(bool withTimer = false) {
        std::vector<std::string> out;
        for (const auto& e : FEvents)
            if (withTimer || e != "timer")
                out.push_back(e);
        FEvents.clear();
        return out;
    }

    QTemporaryDir Home;
    std::shared_ptr<TFakeCdDrive::TState> State;
    std::unique_ptr<TCDAudio> Player;
    std::unique_ptr<TMMCDInfo> Info;
    std::vector<std::string> FEvents;
};
