// The start's first screen: what waits for it waits only while a start expects one, goes when it
// is drawn (or after the longest wait, or when it goes), and a cancelled wait ends at once.

#include "base/ErrorHelpers.h"
#include "environment/FirstScreen.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace kestro;
using namespace std::chrono_literals;

namespace {

// A wait started now, and whether it has ended.
struct Waiting {
    bool ended = false;
    std::exception_ptr failure;
};

QCoro::Task<void> waitFor(FirstScreen &screen, CancellationToken token, std::shared_ptr<Waiting> state)
{
    try {
        co_await screen.waitDrawn(token);
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->ended = true;
}

// Turns the event loop until nothing is left to do now, as a wait woken meanwhile would need.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestFirstScreen : public QObject {
    Q_OBJECT

private slots:
    // Nothing expected: nothing waits, and a screen drawn before the start's expectation leaves
    // nothing to wait for after it either.
    void nothingWaitsUnlessAStartExpectsOne()
    {
        FirstScreen screen;
        QVERIFY(screen.isDrawn());
        test::run(screen.waitDrawn());

        screen.markDrawn();
        screen.expect();
        QVERIFY(screen.isDrawn());
        test::run(screen.waitDrawn());
    }

    // Expected: every wait holds until the screen is drawn, and all of them go then; the
    // signal comes once, and a second expectation after it holds nothing.
    void waitsHoldUntilTheScreenIsDrawn()
    {
        FirstScreen screen;
        QSignalSpy drawn(&screen, &FirstScreen::drawn);
        screen.expect();
        QVERIFY(!screen.isDrawn());
        auto first = std::make_shared<Waiting>();
        auto second = std::make_shared<Waiting>();
        auto a = waitFor(screen, {}, first);
        auto b = waitFor(screen, {}, second);
        settle();
        QVERIFY(!first->ended && !second->ended);

        screen.markDrawn();
        screen.markDrawn();
        QTRY_VERIFY(first->ended && second->ended);
        QVERIFY(!first->failure && !second->failure);
        QCOMPARE(drawn.count(), 1);

        screen.expect();
        QVERIFY(screen.isDrawn());
        test::run(screen.waitDrawn());
    }

    // A cancelled wait ends with a cancellation and leaves the others waiting.
    void aCancelledWaitEndsAlone()
    {
        FirstScreen screen;
        screen.expect();
        CancellationSource source;
        auto cancelled = std::make_shared<Waiting>();
        auto other = std::make_shared<Waiting>();
        auto a = waitFor(screen, source.token(), cancelled);
        auto b = waitFor(screen, {}, other);
        source.cancel();
        QTRY_VERIFY(cancelled->ended);
        QVERIFY(isCancellationError(cancelled->failure));
        settle();
        QVERIFY(!other->ended);
        QVERIFY(!screen.isDrawn());

        QVERIFY(isCancellationError(test::failureOf(screen.waitDrawn(source.token()))));
        screen.markDrawn();
        QTRY_VERIFY(other->ended);
    }

    // A screen that never says so: the waits go after the longest wait, or when it goes.
    void waitsDoNotOutliveTheLongestWaitOrTheScreen()
    {
        FirstScreen screen(50ms);
        QSignalSpy drawn(&screen, &FirstScreen::drawn);
        screen.expect();
        test::run(screen.waitDrawn());
        QVERIFY(screen.isDrawn());
        QCOMPARE(drawn.count(), 1);

        auto gone = std::make_unique<FirstScreen>(1h);
        gone->expect();
        auto waiting = std::make_shared<Waiting>();
        auto a = waitFor(*gone, {}, waiting);
        gone.reset();
        QTRY_VERIFY(waiting->ended);
        QVERIFY(!waiting->failure);
    }
};

QTEST_GUILESS_MAIN(TestFirstScreen)

#include "tst_firstscreen.moc"
