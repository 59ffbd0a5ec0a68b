// The check that every text of a window is shown whole (TextFit.h), on small windows built to
// show a text whole or cut: too narrow, too low for its wrapped lines, cut by its parent, under
// a sibling, beside a glyph.
#include "TextFit.h"

#include "platform/widgets/Skin.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>

namespace {

// A solid blue square, used only for its width.
QImage Glyph(int size) {
    QImage glyph(size, size, QImage::Format_ARGB32);
    glyph.fill(Qt::blue);
    return glyph;
}

struct TFitCase {
    const char* Name;
    // Puts controls on the window (200 x 100, font 11 pixels); returns the text to look for.
    std::function<QString(QWidget&)> Build;
    // Whole means ClippedTexts must report nothing. Otherwise it must report exactly one problem,
    // and that problem must name the text.
    bool Whole;
};

class TextFit : public ::testing::TestWithParam<TFitCase> {};

TEST_P(TextFit, TellsAWholeTextFromACutOne) {
    QWidget window;
    window.resize(200, 100);
    window.setFont(WindowFont(QStringLiteral("MS Sans Serif"), -11));
    const QString text = GetParam().Build(window);
    // The window is shown before measuring, because the checks need the widgets laid out.
    window.show();
    bool seen = false;
    for (const TShownText& shown : ShownTexts(window))
        seen = seen || shown.Text == text;
    EXPECT_TRUE(seen) << "the text was not looked at";
    const std::vector<std::string> problems = ClippedTexts(window);
    if (GetParam().Whole) {
        // Google Test builds the failure message only when the check fails, so front() is read
        // only when the list is not empty.
        EXPECT_TRUE(problems.empty()) << problems.front();
    } else {
        // This is an ASSERT so that problems[0] is never read from an empty list.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(text.toStdString()), std::string::npos) << problems[0];
    }
}

QString Label(QWidget& window, const QString& text, QRect place, bool wrap = false,
              QWidget* parent = nullptr) {
    // The label belongs to its parent and is deleted with the window.
    auto* label = new QLabel(text, parent ? parent : &window);
    label->setGeometry(place);
    label->setWordWrap(wrap);
    return text;
}

const QString kNote = QStringLiteral("A note that takes three lines in a narrow box.");

INSTANTIATE_TEST_SUITE_P(
    Windows, TextFit,
    ::testing::Values(
        TFitCase{"LabelWideEnough",
                 [](QWidget& w) {
                     return Label(w, QStringLiteral("Wave In :"), {5, 5, 120, 16});
                 },
                 true},
        TFitCase{"LabelTooNarrow",
                 [](QWidget& w) {
                     return Label(w, QStringLiteral("Press <ESCAPE> to cancel"), {5, 5, 60, 16});
                 },
                 false},
        TFitCase{"WrappedLabelTallEnough",
                 [](QWidget& w) {
                     return Label(w, kNote, {5, 5, 110, 60}, true);
                 },
                 true},
        TFitCase{"WrappedLabelTooLow",
                 [](QWidget& w) {
                     return Label(w, kNote, {5, 5, 110, 20}, true);
                 },
                 false},
        TFitCase{"LabelCutByItsParent",
                 [](QWidget& w) {
                     auto* box = new QWidget(&w);
                     box->setGeometry(0, 0, 100, 30);
                     // The label's bottom lies at 22 + 16 = 38, but the box is only 30 high. The
                     // text fits the label itself and is cut by its parent.
                     return Label(w, QStringLiteral("Changing"), {10, 22, 80, 16}, false, box);
                 },
                 false},
        TFitCase{"LabelUnderASibling",
                 [](QWidget& w) {
                     const QString text = Label(w, QStringLiteral("Server :"), {5, 5, 120, 16});
                     (new QPushButton(QStringLiteral("X"), &w))->setGeometry(20, 0, 30, 20);
                     return text;
                 },
                 false},
        TFitCase{"SkinLabelAtTheEdge",
                 [](QWidget& w) {
                     auto* label = new TTextLabel(QStringLiteral("22k"), &w);
                     label->setFont(SmallFont());
                     // The label runs from x 190 to 220 on a window 200 wide.
                     label->setGeometry(190, 80, 30, 12);
                     return label->Caption();
                 },
                 false},
        TFitCase{"FlatButtonBesideItsGlyph",
                 [](QWidget& w) {
                     auto* button = new TFlatButton(&w);
                     button->SetCaption(QStringLiteral("Reset Eq"));
                     // The 30-pixel glyph pushes the caption area's left edge to 3 + 30 = 33,
                     // which leaves 24 of the 57 pixels for "Reset Eq".
                     button->SetGlyph(Glyph(30));
                     button->setGeometry(5, 5, 57, 17);
                     return button->Caption();
                 },
                 false},
        TFitCase{"CheckBoxCaptionBesideItsGlyph",
                 [](QWidget& w) {
                     auto* box = new TBitCheckBox(&w);
                     box->SetGlyph(cbUnchecked, Glyph(13));
                     box->SetCaption(QStringLiteral("  Monitor  "));
                     box->setGeometry(5, 5, 77, 17);
                     // Trailing blanks are dropped and leading blanks are kept, so the collected
                     // text is "  Monitor".
                     return QStringLiteral("  Monitor");
                 },
                 true},
        TFitCase{"PushButtonTooNarrow",
                 [](QWidget& w) {
                     (new QPushButton(QStringLiteral("CD-ROM Properties"), &w))
                         ->setGeometry(5, 5, 50, 25);
                     // A 50-pixel-wide button is too narrow for this caption.
                     return QStringLiteral("CD-ROM Properties");
                 },
                 false}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

} // namespace
