// The one way the program shows a message to the user: a modal box with an OK button, plain
// (captioned with the application's title) or typed (error or information). Tests install a
// recorder in place of the modal box. User-interface thread only.
#pragma once

#include <QString>

#include <functional>
#include <vector>

enum class TMessageType { Plain, Information, Error };

// Shows text in a modal box and returns when the user has pressed OK (or, with a handler
// installed, when the handler returns). A plain box is captioned with the main window's title
// (the application title), a typed one with "Information" or "Error".
void ShowMessageBox(TMessageType type, const QString& text);
inline void ShowMessage(const QString& text) {
    ShowMessageBox(TMessageType::Plain, text);
}

// What ShowMessageBox does instead of the modal box while installed.
using TMessageBoxHandler = std::function<void(TMessageType type, const QString& text)>;
// Installs handler (an empty one restores the modal box); returns the one it replaces.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);

// For tests: records every message instead of showing it, for as long as it lives (then the
// handler that was there before is back).
class TMessageRecorder {
public:
    struct TEntry {
        TMessageType Type;
        QString Text;
    };
    TMessageRecorder();
    ~TMessageRecorder();
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    const std::vector<TEntry>& Entries() const { return FEntries; }
    void ClearEntries() { FEntries.clear(); }

private:
    std::vector<TEntry> FEntries;
    TMessageBoxHandler FPrevious;
};
