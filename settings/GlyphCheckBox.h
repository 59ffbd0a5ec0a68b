// A check box drawn with bitmap glyphs: a 13 x 13 glyph for its state (cleared or checked, each
// greyed while disabled) and its caption beside it. It behaves as a standard check box: a click
// anywhere on it and the space bar toggle it and take the focus. OnClick is raised for those
// toggles only, never for SetChecked, so an owner can show a stored state without storing it
// again. User-interface thread only.
#pragma once

#include <QCheckBox>
#include <QImage>

#include <functional>

// The glyph for a state, 13 x 13: a framed white box (light grey while disabled) holding a tick
// when checked (grey while disabled).
QImage CheckBoxGlyph(bool checked, bool enabled);

class TGlyphCheckBox : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int kGlyphSize = 13;

    explicit TGlyphCheckBox(const QString& caption, QWidget* parent = nullptr);

    bool Checked() const { return isChecked(); }
    // Sets the state without raising OnClick.
    void SetChecked(bool checked);

    // Raised after a user's toggle (mouse or space bar), with the box as sender.
    std::function<void(QObject* sender)> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};
