/*
 * Spins the event loop through QTest::qWaitFor until no QNetworkReply child of the manager is
 * running; replies no longer parented to it are not seen.
 */
#include "support/NetworkSettle.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <algorithm>

namespace kestro::test {

bool settleNetwork(QNetworkAccessManager &network, int timeoutMs)
{
    return QTest::qWaitFor(
        [&network] {
            const QList<QNetworkReply *> replies = network.findChildren<QNetworkReply *>();
            return std::none_of(replies.cbegin(), replies.cend(), [](QNetworkReply *reply) { return reply->isRunning(); });
        },
        timeoutMs);
}

} // namespace kestro::test
