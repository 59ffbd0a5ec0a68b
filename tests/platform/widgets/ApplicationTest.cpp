// The application object (an exception escaping a handler is shown and the program goes on),
// the message box function and its recorder, and SIGTERM/SIGINT as a close request.
#include "WidgetTestSupport.h"

#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QStyle>
#include <QTimer>

#include <csignal>
#include <stdexcept>

namespace {

// Throws from its event handler when asked.
class TThrower : public QObject {
public:
    enum TKind { StdException, Other, Nothing };
    TKind Kind = StdException;
    int Handled = 0;

protected:
    // Only QEvent::User is handled here; every other event goes to QObject.
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        // Counted before throwing, so Handled shows the handler ran even when it throws.
        ++Handled;
        if (Kind == StdException)
            throw std::runtime_error("Cannot open the device");
        if (Kind == Other)
            throw 42;
        return true;
    }
};

} // namespace

TEST(MessageBox, TheRecorderTakesEveryMessageAndPutsTheOldHandlerBack) {
    // Recorders nest: while inner is alive it takes the messages, and destroying it puts outer's
    // handler back.
    TMessageRecorder outer;
    ShowMessageBox(TMessageType::Information,
                   QStringLiteral("Cannot set the mixer options ! Please consult the documentation "
                                  "and see how this problem can be fixed !"));
    {
        TMessageRecorder inner;
        ShowMessage(
            QStringLiteral("Your WaveDevice cannot handle the current Wave Format in Full "
                           "Duplex Mode !\rConsult the documentation about this problem !"));
        ASSERT_EQ(inner.Entries().size(), 1u);
        // ShowMessage records the Plain type and keeps the text as given, carriage return
        // included.
        EXPECT_EQ(inner.Entries()[0].Type, TMessageType::Plain);
        EXPECT_TRUE(inner.Entries()[0].Text.contains(QLatin1Char('\r')));
    }
    ShowMessageBox(TMessageType::Error, QStringLiteral("There was an error starting the wave "
                                                       "recording device !"));
    // Two entries and not three: the message shown while inner was alive never reached outer.
    ASSERT_EQ(outer.Entries().size(), 2u);
    EXPECT_EQ(outer.Entries()[0].Type, TMessageType::Information);
    EXPECT_EQ(outer.Entries()[1].Type, TMessageType::Error);
    EXPECT_EQ(outer.Entries()[1].Text,
              QStringLiteral("There was an error starting the wave recording device !"));
}

TEST(MessageBox, AnInstalledHandlerIsReturnedWhenReplaced) {
    int calls = 0;
    TMessageBoxHandler previous =
        SetMessageBoxHandler([&](TMessageType, const QString&) { ++calls; });
    ShowMessage(QStringLiteral("x"));
    // Putting the saved handler back returns the counting lambda, which is then called directly to
    // show it is the same handler.
    TMessageBoxHandler mine = SetMessageBoxHandler(previous);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(mine);
    mine(TMessageType::Plain, QString());
    EXPECT_EQ(calls, 2);
}

struct TEscapeCase {
    TThrower::TKind Kind;
    const char* Text;
};

class EscapingExceptionTest : public ::testing::TestWithParam<TEscapeCase> {};

TEST_P(EscapingExceptionTest, IsShownInAnErrorBoxAndTheLoopGoesOn) {
    TMessageRecorder recorder;
    TThrower thrower;
    thrower.Kind = GetParam().Kind;
    TThrower after;
    after.Kind = TThrower::Nothing;
    // Both events are posted before the loop runs; the second object's event being handled shows
    // that delivery went on after the first handler threw.
    QApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QApplication::postEvent(&after, new QEvent(QEvent::User));
    ASSERT_TRUE(WaitUntil([&] { return after.Handled == 1; }));
    EXPECT_EQ(thrower.Handled, 1);
    ASSERT_EQ(recorder.Entries().size(), 1u);
    EXPECT_EQ(recorder.Entries()[0].Type, TMessageType::Error);
    // A std::exception is shown with its what() text; any other kind is shown as Unknown
    // exception.
    EXPECT_EQ(recorder.Entries()[0].Text, QString::fromLatin1(GetParam().Text));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EscapingExceptionTest,
                         ::testing::Values(TEscapeCase{TThrower::StdException,
                                                       "Cannot open the device"},
                                           TEscapeCase{TThrower::Other, "Unknown exception"}));

TEST(Application, AnExceptionFromATimerHandlerIsShownAndTheTimerKeepsRunning) {
    TMessageRecorder recorder;
    QTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Only the first tick throws, so exactly one message is expected.
        if (++ticks == 1)
            throw std::runtime_error("first tick failed");
    });
    // A 0 ms timer fires on each pass of the event loop. Reaching three ticks shows it kept
    // running after the throw.
    timer.start(0);
    ASSERT_TRUE(WaitUntil([&] { return ticks >= 3; }));
    timer.stop();
    ASSERT_EQ(recorder.Entries().size(), 1u);
    EXPECT_EQ(recorder.Entries()[0].Text, QStringLiteral("first tick failed"));
}

TEST(Application, TheHintPauseIsTheStylesTooltipDelay) {
    const int before = TApplication::HintPause();
    TApplication::SetHintPause(1);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 1);
    // Restores the earlier pause so later tests see the style unchanged.
    TApplication::SetHintPause(before);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), before);
}

// ---- SIGTERM and SIGINT -------------------------------------------------------------------

class TerminationSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignalsTest, ASignalBecomesACallOnTheEventLoop) {
    TTerminationSignals notifier;
    ASSERT_TRUE(notifier.Installed());
    std::vector<int> received;
    notifier.OnTerminate = [&](int signal) { received.push_back(signal); };
    int emitted = 0;
    QObject::connect(&notifier, &TTerminationSignals::terminationRequested,
                     [&](int) { ++emitted; });
    ASSERT_EQ(::raise(GetParam()), 0); // the process survives: the handler only notes it
    EXPECT_TRUE(received.empty());     // nothing happens inside the signal handler itself
    // The handler's note is acted on later from the event loop, where OnTerminate and
    // terminationRequested are each called exactly once with the signal number.
    ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<int>{GetParam()});
    EXPECT_EQ(emitted, 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest, ::testing::Values(SIGTERM, SIGINT));

namespace {
// volatile sig_atomic_t is the type a signal handler may write to.
volatile sig_atomic_t gOwnHandlerRan = 0;
// C linkage because the handler is passed to sigaction.
extern "C" void ownHandler(int) {
    gOwnHandlerRan = 1;
}
} // namespace

TEST(TerminationSignals, PutsThePreviousHandlersBackAndAllowsOnlyOneInstance) {
    struct sigaction own = {};
    own.sa_handler = ownHandler;
    // No further signals are blocked while ownHandler runs.
    sigemptyset(&own.sa_mask);
    struct sigaction before = {};
    // Saves the handler in place before the test so it can be put back at the end.
    ASSERT_EQ(::sigaction(SIGTERM, &own, &before), 0);
    {
        TTerminationSignals first;
        EXPECT_TRUE(first.Installed());
        TTerminationSignals second;
        // A second instance installs nothing while the first one exists.
        EXPECT_FALSE(second.Installed());
    }
    gOwnHandlerRan = 0;
    // Once both are destroyed, SIGTERM reaches ownHandler again, which shows the destructor put
    // back the handler it found.
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(gOwnHandlerRan, 1);
    ::sigaction(SIGTERM, &before, nullptr);
}
