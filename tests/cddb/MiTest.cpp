// The inexact-match chooser, driven by synthetic mouse and key events in a real modal loop.
#include "cddb/mi.h"
#include "tests/platform/widgets/TextFit.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class ChooserTest : public ::testing::Test {
protected:
    // Two match lines in the category, disc id and title form that a CDDB server sends; every test
    // starts with them.
    void SetUp() override {
        Chooser.AddLine("rock 0a0b0c0d First / One");
        Chooser.AddLine("misc 0a0b0c0e Second / Two");
    }

    // Runs the chooser modally; steps run one after another from the event loop once it shows.
    int Exec(std::vector<std::function<void()>> steps) {
        // Shared between this call and the lambda held by the timer's connection, which takes
        // steps from its front.
        auto queue = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
        // Parented to Chooser, so the timer is deleted along with the dialog.
        QTimer* timer = new QTimer(&Chooser);
        QObject::connect(timer, &QTimer::timeout, [this, queue, timer] {
            // Ticks before exec shows the dialog do nothing, so steps run only inside the modal
            // loop.
            if (!Chooser.isVisible())
                return;
            // Once the steps are done, a dialog still showing sets StillOpen and is closed with
            // Escape, so exec returns and the test cannot hang.
            if (queue->empty()) {
                timer->stop();
                if (Chooser.isVisible()) {
                    StillOpen = true;
                    QTest::keyClick(Chooser.ListBox1, Qt::Key_Escape);
                }
                return;
            }
            auto step = queue->front();
            queue->erase(queue->begin());
            // One step per 1 ms tick gives the event loop a turn between steps to handle what the
            // last step caused.
            step();
        });
        timer->start(1);
        return Chooser.exec();
    }

    QPoint RowCentre(int row) {
        // The point is in viewport coordinates, where the mouse events below are sent.
        return Chooser.ListBox1->visualItemRect(Chooser.ListBox1->item(row)).center();
    }

    TForm2 Chooser;
    bool StillOpen = false; // the steps left the chooser open (the test's Escape closed it)
};

} // namespace

TEST_F(ChooserTest, LooksAsDefined) {
    EXPECT_EQ(Chooser.windowTitle().toStdString(), "Multiple/inexact matches found");
    EXPECT_EQ(Chooser.size(), QSize(363, 84));
    EXPECT_EQ(Chooser.Label1->text().toStdString(), "Press <ESCAPE> to cancel");
    EXPECT_EQ(Chooser.ListBox1->count(), 2);
    EXPECT_EQ(Chooser.ListBox1->item(1)->text().toStdString(), "misc 0a0b0c0e Second / Two");
    EXPECT_FALSE(Chooser.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(Chooser.ListBox1->selectedItems().isEmpty());
}

TEST_F(ChooserTest, EscapeCancels) {
    EXPECT_EQ(Exec({[this] { QTest::keyClick(Chooser.ListBox1, Qt::Key_Escape); }}),
              QDialog::Rejected);
    EXPECT_FALSE(StillOpen);
}

TEST_F(ChooserTest, DoubleClickOnALineChoosesIt) {
    EXPECT_EQ(Exec({[this] {
                  // The single click selects row 1 first; the double-click on the same row then
                  // accepts the dialog.
                  QTest::mouseClick(Chooser.ListBox1->viewport(), Qt::LeftButton, {}, RowCentre(1));
                  QTest::mouseDClick(Chooser.ListBox1->viewport(), Qt::LeftButton, {},
                                     RowCentre(1));
              }}),
              QDialog::Accepted);
    EXPECT_EQ(Chooser.SelectedLine(), "misc 0a0b0c0e Second / Two");
}

TEST_F(ChooserTest, ArrowKeysAndEnterLeaveItOpen) {
    // Two Down keys must leave row 1 current, and Return and Enter must not accept; the dialog
    // stays open until the helper's Escape.
    EXPECT_EQ(Exec({[this] {
                        Chooser.ListBox1->setFocus();
                        QTest::keyClick(Chooser.ListBox1, Qt::Key_Down);
                        QTest::keyClick(Chooser.ListBox1, Qt::Key_Down);
                    },
                    [this] { QTest::keyClick(Chooser.ListBox1, Qt::Key_Return); },
                    [this] { QTest::keyClick(Chooser.ListBox1, Qt::Key_Enter); }}),
              QDialog::Rejected);
    EXPECT_TRUE(StillOpen);
    EXPECT_EQ(Chooser.ListBox1->currentRow(), 1);
}

TEST_F(ChooserTest, DoubleClickWithNoLineSelectedIsIgnored) {
    EXPECT_EQ(Exec({[this] {
                  // Below the two lines: the empty part of the list.
                  const QPoint empty(20, Chooser.ListBox1->viewport()->height() - 3);
                  // An ASSERT inside the step only returns from the lambda; the test then goes on
                  // to the helper's Escape.
                  ASSERT_EQ(Chooser.ListBox1->itemAt(empty), nullptr);
                  QTest::mouseDClick(Chooser.ListBox1->viewport(), Qt::LeftButton, {}, empty);
              }}),
              QDialog::Rejected);
    EXPECT_TRUE(StillOpen);
    // With nothing chosen, SelectedLine gives an empty string.
    EXPECT_EQ(Chooser.SelectedLine(), "");
}

TEST_F(ChooserTest, TheWindowCannotBeClosedOtherwise) {
    // close() returning false means the dialog refused the request and stayed visible.
    EXPECT_EQ(Exec({[this] { EXPECT_FALSE(Chooser.close()); }}), QDialog::Rejected);
    EXPECT_TRUE(StillOpen);
}

TEST_F(ChooserTest, OnlyALeftDoubleClickChooses) {
    EXPECT_EQ(
        Exec({[this] {
            // Right-button clicks on a line, single or double, must leave the dialog open.
            QTest::mouseClick(Chooser.ListBox1->viewport(), Qt::RightButton, {}, RowCentre(0));
            QTest::mouseDClick(Chooser.ListBox1->viewport(), Qt::RightButton, {}, RowCentre(0));
        }}),
        QDialog::Rejected);
    EXPECT_TRUE(StillOpen);
}

// The hint under the list is shown whole in the fonts the program installs.
TEST_F(ChooserTest, ShowsEveryTextWhole) {
    // Shown so that layout and fonts are applied before the texts are measured.
    Chooser.show();
    KeepScreenshot(Chooser, QStringLiteral("chooser"));
    std::vector<QString> shown;
    for (const TShownText& text : ShownTexts(Chooser))
        shown.push_back(text.Text);
    EXPECT_NE(std::find(shown.begin(), shown.end(), QStringLiteral("Press <ESCAPE> to cancel")),
              shown.end());
    const std::vector<std::string> clipped = ClippedTexts(Chooser);
    // Each entry names one text that does not fit its widget and is reported as a separate
    // failure.
    for (const std::string& problem : clipped)
        ADD_FAILURE() << problem;
    Chooser.hide();
}
