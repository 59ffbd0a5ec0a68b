// The configuration dialog as the player window opens it: the window on the generated test disc
// with the recording test backend, in a private settings folder, message boxes recorded.
#pragma once

#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "platform/widgets/BitCheckBox.h"
#include "settings/CdDriveDialog.h"
#include "settings/PropCfg.h"
#include "settings/SettingsStore.h"
#include "tests/app/MainFormFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QRadioButton>

#include <optional>
#include <string>

class ConfigFormTest : public MainFormTest {
protected:
    void TearDown() override { SetReplaceFileHook(nullptr); }

    // Opens a dialog as "Prop" does and returns it.
    TConfigForm* Open() {
        Form->PropbtnClick();
        const auto dialogs = Form->findChildren<TConfigForm*>(Qt::FindDirectChildrenOnly);
        return dialogs.isEmpty() ? nullptr : dialogs.back();
    }

    // The user picks entry `position` of a drop-down list.
    static void Choose(QComboBox* list, int position) {
        list->setCurrentIndex(position);
        emit list->activated(position);
    }

    // Lets closed dialogs be destroyed.
    static void DeleteClosed() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A value of the settings key as stored, or nothing when it is not stored.
    static std::optional<std::string> Stored(const char* name) {
        TRegistry reg;
        if (!reg.OpenKey(SettingsKey, false) || !reg.ValueExists(name))
            return std::nullopt;
        return reg.ReadString(name);
    }
    static void Store(const char* name, const std::string& value) {
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, name, value);
    }
    // Every write of the settings file fails from now on (a full disc, a read-only folder).
    static void FailWrites() {
        SetReplaceFileHook([](const std::string&) { return false; });
    }

    std::vector<QString> ErrorTexts() const {
        std::vector<QString> texts;
        for (const auto& entry : Messages.Entries())
            if (entry.Type == TMessageType::Error)
                texts.push_back(entry.Text);
        return texts;
    }
};
