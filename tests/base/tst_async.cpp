/*
 * Tests the asynchronous building blocks: cancellable sleeps and network replies, telling a
 * cancellation apart from timeouts and other failures, running several coroutines together with
 * startTogether and startTogetherApplying, a Lifetime that guards a coroutine's owner,
 * cancellation registrations, and backoff with jitter. Helper coroutines sleep on a token and then
 * return a value or throw, so their delays decide the order in which they finish. A silent TCP
 * server keeps requests pending, so only a cancellation or a timeout can end them.
 */
#include "base/Backoff.h"
#include "base/Cancellation.h"
#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "base/Lifetime.h"
#include "base/StartTogether.h"
#include "support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSet>
#include <QTest>
#include <QTimer>

using namespace kestro;
using namespace std::chrono_literals;

namespace {

// A server that accepts connections and never answers.
class SilentServer : public QTcpServer {
public:
    SilentServer()
    {
        // Listens on a free local port; accepted sockets are kept alive but never read or written,
        // so every request hangs.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (auto *socket = nextPendingConnection())
                socket->setParent(this);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(serverPort())); }
};

// Returns the value after the delay; if the token cancels the sleep, the sleep's exception passes
// straight through.
QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, CancellationToken token)
{
    co_await sleepFor(delay, token);
    co_return value;
}

// Declared to yield a QString that it never produces, so it fits a step whose apply function takes
// a QString.
QCoro::Task<QString> failAfter(std::chrono::milliseconds delay, QString message, CancellationToken token)
{
    co_await sleepFor(delay, token);
    throw KestroError(message);
}

// Records the cancellation and then rethrows it, so the caller still sees the same failure.
QCoro::Task<void> sleeper(std::chrono::milliseconds delay, CancellationToken token, bool *cancelled)
{
    try {
        co_await sleepFor(delay, token);
    } catch (const CancelledError &) {
        *cancelled = true;
        throw;
    }
}

class Owner {
public:
    explicit Owner(bool *sawCancellation) : m_sawCancellation(sawCancellation) {}

    // Touches members after the await only while the owner lives.
    QCoro::Task<void> work(bool passToken)
    {
        // Copied to a local before the await, so the cancellation path can report without reading
        // a member of an owner that may already be deleted.
        bool *flag = m_sawCancellation;
        // Kept out of the co_await expression: g++ 12 destroys temporaries of a ?: inside one twice.
        const CancellationToken token = passToken ? m_lifetime.token() : CancellationToken();
        try {
            // Once the owner is destroyed, this await ends with a cancellation whether or not the
            // token was passed, as lifetimeGuardsADeletedOwner checks for both rows.
            co_await m_lifetime(sleepFor(80ms, token));
            m_value = 1;
        } catch (...) {
            // On a cancellation it returns without touching any member; only other failures write
            // m_value.
            if (isCancellationError(std::current_exception())) {
                *flag = true;
                co_return;
            }
            m_value = 2;
        }
    }

    int value() const { return m_value; }

private:
    Lifetime m_lifetime;
    bool *m_sawCancellation;
    int m_value = 0;
};

} // namespace

class AsyncTest : public QObject {
    Q_OBJECT
private slots:
    void sleepEndsNormally()
    {
        // The sleep finishes normally both with no token and with a token that is never cancelled.
        test::run(sleepFor(10ms));
        CancellationSource source;
        test::run(sleepFor(10ms, source.token()));
    }

    void cancelledSleepWakesEarly()
    {
        CancellationSource source;
        // Cancels 20 ms in, long before the 60 s sleep would end.
        QTimer::singleShot(20, [&] { source.cancel(); });
        // Asleep for a minute unless cancellation wakes it; run() gives up long before that.
        const auto failure = test::failureOf(sleepFor(60s, source.token()), 10000);
        QVERIFY(failure);
        QVERIFY(isCancellationError(failure));
        QVERIFY_THROWS_EXCEPTION(CancelledError, std::rethrow_exception(failure));

        // Already cancelled: throws without sleeping.
        QVERIFY(isCancellationError(test::failureOf(sleepFor(60s, source.token()), 10000)));
    }

    void cancelledRequestSurfacesAsCancellation()
    {
        SilentServer server;
        QNetworkAccessManager network;
        QNetworkRequest request(server.url());
        QNetworkReply *reply = network.get(request);
        CancellationSource source;
        QTimer::singleShot(50, [&] { source.cancel(); });
        const auto failure = test::failureOf(awaitReply(reply, source.token()), 10000);
        QVERIFY(isCancellationError(failure));
        // The cancellation ended the pending reply itself: it is finished and carries
        // OperationCanceledError.
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QVERIFY(isCancellationError(NetworkError::fromReply(*reply, true)));
        // Wrapped by another layer, it is still a cancellation.
        QVERIFY(isCancellationError(KestroError("request failed", failure)));
        // The reply was made by the network manager, so the test frees it here.
        reply->deleteLater();
    }

    void transferTimeoutIsNotACancellation()
    {
        SilentServer server;
        QNetworkAccessManager network;
        QNetworkRequest request(server.url());
        // The server never answers, so the request ends after 100 ms. awaitReply still completes
        // normally, and the failure is read from the reply afterwards.
        request.setTransferTimeout(100);
        QNetworkReply *reply = network.get(request);
        test::run(awaitReply(reply));
        const auto error = NetworkError::fromReply(*reply, false);
        QCOMPARE(error.kind(), NetworkError::Kind::Timeout);
        QVERIFY(!isCancellationError(error));
        // A timeout has its own user-facing message.
        QCOMPARE(userFacingMessage(error), QStringLiteral("通信がタイムアウトしました。もう一度お試しください"));
        reply->deleteLater();
    }

    void startTogetherReturnsInOrder()
    {
        // Results come back in argument order, not finish order: the first finishes last at 30 ms
        // but still fills a. The void task fills c, which is unused.
        auto task = startTogether(CancellationToken(),
            [](CancellationToken t) { return valueAfter(30ms, 1, t); },
            [](CancellationToken t) { return valueAfter(5ms, 2, t); },
            [](CancellationToken t) -> QCoro::Task<void> { co_await sleepFor(1ms, t); });
        const auto [a, b, c] = test::run(std::move(task));
        QCOMPARE(a, 1);
        QCOMPARE(b, 2);
        Q_UNUSED(c);
    }

    void startTogetherCancelsTheRestOnFailure()
    {
        bool thirdCancelled = false;
        // The second fails at 10 ms while the third would sleep for 60 s; that failure must cancel
        // the third, whose sleeper sets the flag.
        auto task = startTogether(CancellationToken(),
            [](CancellationToken t) { return valueAfter(20ms, 1, t); },
            [](CancellationToken t) { return failAfter(10ms, QStringLiteral("second failed"), t); },
            [&thirdCancelled](CancellationToken t) { return sleeper(60s, t, &thirdCancelled); });
        const auto failure = test::failureOf(std::move(task), 10000);
        QVERIFY(failure);
        QVERIFY(thirdCancelled);
        // The reported failure is the real error, not the cancellation it triggered in the third
        // task.
        QVERIFY(!isCancellationError(failure));
        QCOMPARE(userFacingMessage(failure), QStringLiteral("second failed"));
    }

    void startTogetherFirstFailureWins()
    {
        // Both fail; the one awaited first is reported, not the cancellation it causes elsewhere.
        auto task = startTogether(CancellationToken(),
            [](CancellationToken t) { return failAfter(30ms, QStringLiteral("first"), t); },
            [](CancellationToken t) { return failAfter(5ms, QStringLiteral("second"), t); },
            [](CancellationToken t) { return valueAfter(60s, 3, t); });
        QCOMPARE(userFacingMessage(test::failureOf(std::move(task), 10000)), QStringLiteral("first"));
    }

    void startTogetherFollowsItsParent()
    {
        CancellationSource parent;
        // Cancelling the parent 10 ms in reaches both 60 s children, and the whole task ends with
        // a cancellation.
        QTimer::singleShot(10, [&] { parent.cancel(); });
        auto task = startTogether(parent.token(),
            [](CancellationToken t) { return valueAfter(60s, 1, t); },
            [](CancellationToken t) { return valueAfter(60s, 2, t); });
        QVERIFY(isCancellationError(test::failureOf(std::move(task), 10000)));
    }

    void startTogetherApplyingAppliesInAwaitOrder()
    {
        // The second answers first, yet is applied after the first; a void step applies too.
        QStringList applied;
        // Results are applied in await order: a1 at 30 ms, then b2, which had been ready since 1
        // ms, then the void step c.
        auto task = startTogetherApplying(CancellationToken(),
            step([](CancellationToken t) { return valueAfter(30ms, 1, t); },
                 [&](int v) { applied.append(QStringLiteral("a%1").arg(v)); }),
            step([](CancellationToken t) { return valueAfter(1ms, 2, t); },
                 [&](int v) { applied.append(QStringLiteral("b%1").arg(v)); }),
            step([](CancellationToken t) -> QCoro::Task<void> { co_await sleepFor(1ms, t); },
                 [&] { applied.append(QStringLiteral("c")); }));
        test::run(std::move(task));
        QCOMPARE(applied, (QStringList{"a1", "b2", "c"}));
    }

    void startTogetherApplyingKeepsWhatCameBeforeAFailure()
    {
        // The third had already answered when the second failed: it is not applied, and the
        // fourth, still running, is cancelled and awaited.
        QStringList applied;
        bool fourthCancelled = false;
        // Trace: first is applied at 20 ms; the second is awaited until it fails at 40 ms; the
        // third, ready at 1 ms but later in order, is never applied; the fourth is cancelled and
        // finishes before the failure is returned.
        auto task = startTogetherApplying(CancellationToken(),
            step([](CancellationToken t) { return valueAfter(20ms, 1, t); },
                 [&](int) { applied.append(QStringLiteral("first")); }),
            step([](CancellationToken t) { return failAfter(40ms, QStringLiteral("second failed"), t); },
                 [&](QString) { applied.append(QStringLiteral("second")); }),
            step([](CancellationToken t) { return valueAfter(1ms, 3, t); },
                 [&](int) { applied.append(QStringLiteral("third")); }),
            step([&fourthCancelled](CancellationToken t) { return sleeper(60s, t, &fourthCancelled); },
                 [&] { applied.append(QStringLiteral("fourth")); }));
        const auto failure = test::failureOf(std::move(task), 10000);
        QCOMPARE(userFacingMessage(failure), QStringLiteral("second failed"));
        QCOMPARE(applied, QStringList{"first"});
        QVERIFY(fourthCancelled);
    }

    void lifetimeGuardsADeletedOwner_data()
    {
        QTest::addColumn<bool>("passToken");
        QTest::newRow("operation ignores cancellation") << false;
        QTest::newRow("operation takes the owner's token") << true;
    }

    void lifetimeGuardsADeletedOwner()
    {
        QFETCH(bool, passToken);
        bool sawCancellation = false;
        // Heap-allocated so it can be deleted 10 ms into its 80 ms sleep while the coroutine is
        // suspended.
        auto *owner = new Owner(&sawCancellation);
        auto running = owner->work(passToken);
        QTimer::singleShot(10, [&] { delete owner; owner = nullptr; });
        // Under AddressSanitizer a write to the deleted owner would abort here.
        test::run(std::move(running), 10000);
        QVERIFY(sawCancellation);
        // A null owner shows the deleting timer really ran before the coroutine finished.
        QVERIFY(!owner);
    }

    void lifetimeLetsALiveOwnerFinish()
    {
        bool sawCancellation = false;
        Owner owner(&sawCancellation);
        // The owner outlives the 80 ms sleep, so the success path sets the value to 1.
        test::run(owner.work(true));
        QCOMPARE(owner.value(), 1);
        QVERIFY(!sawCancellation);
    }

    void registrationsAreRemoved()
    {
        CancellationSource source;
        int calls = 0;
        {
            // The registration is destroyed at the end of this block, so its callback must never
            // run.
            auto registration = source.token().onCancel([&] { ++calls; });
        }
        auto kept = source.token().onCancel([&] { ++calls; });
        source.cancel();
        source.cancel();
        // Only the kept callback runs, and only once, even though cancel is called twice.
        QCOMPARE(calls, 1);
        QVERIFY(source.token().isCancelled());
        // A default-constructed token is never cancelled.
        QVERIFY(!CancellationToken().isCancelled());
    }

    void backoffDoublesUpToItsCapAndJitters_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<double>("unit");
        QTest::addColumn<qint64>("expectedMs");
        // base 1 s, cap 30 s, jitter ±20 %
        QTest::newRow("first, middle") << 1 << 0.5 << qint64(1000);
        // The rows fit min(1000 ms · 2^(attempt−1), 30000 ms) scaled by 1 + 0.2·(2·unit − 1): unit
        // 0 gives 800, and unit 0.999 gives 1199.6, which comes out as 1200. Attempt 9 would be
        // 256 s and is held at 30 s, and attempt 40 stays at the cap instead of overflowing.
        QTest::newRow("first, lowest") << 1 << 0.0 << qint64(800);
        QTest::newRow("first, near highest") << 1 << 0.999 << qint64(1200);
        QTest::newRow("third") << 3 << 0.5 << qint64(4000);
        QTest::newRow("capped") << 9 << 0.5 << qint64(30000);
        QTest::newRow("capped, jittered") << 40 << 0.0 << qint64(24000);
        // An attempt below 1 is treated like the first.
        QTest::newRow("nonsense attempt") << -3 << 0.5 << qint64(1000);
    }
    void backoffDoublesUpToItsCapAndJitters()
    {
        QFETCH(int, attempt);
        QFETCH(double, unit);
        QFETCH(qint64, expectedMs);
        using namespace std::chrono;
        // The unit value is passed in explicitly, which makes the jitter deterministic for each
        // row.
        QCOMPARE(backoffDelay(attempt, 1000ms, 30000ms, 0.2, unit).count(), expectedMs);
    }

    void randomJitterStaysInItsSpanAndSpreads()
    {
        using namespace std::chrono;
        QSet<qint64> seen;
        for (int i = 0; i < 200; ++i) {
            const qint64 ms = withJitter(7000ms, 0.2).count();
            // ±20 % of 7000 ms bounds every value to the range 5600 through 8400.
            QVERIFY2(ms >= 5600 && ms <= 8400, qPrintable(QString::number(ms)));
            seen.insert(ms);
        }
        // More than 20 distinct values out of 200 shows the jitter really spreads the delays.
        QVERIFY(seen.size() > 20);
        QCOMPARE(withJitter(7000ms, 0).count(), 7000);
        // A zero jitter or a zero delay leaves the delay unchanged.
        QCOMPARE(withJitter(0ms, 0.2).count(), 0);
    }
};

QTEST_GUILESS_MAIN(AsyncTest)
#include "tst_async.moc"
