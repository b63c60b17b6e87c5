#pragma once

// What the discovery page tests share: a page of Kestro.Discovery made on a real composition root
// over the local backend with its sample data (signed in as the demo account or not), and a click
// that first scrolls the page to what it presses.

#include "environment/AppEnvironment.h"
#include "localbackend/AppleMusicStandIn.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "ui/applemusic/AppleMusicViewTest.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QTest>
#include <QUuid>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <memory>

namespace kestro::test {

// A page loads several tables (and the home page a track per chart place) one after another: on a
// loaded machine under the sanitizers that takes a while.
constexpr int kPageWaitMs = 30000;
inline const QString kDiscoveryArea = QStringLiteral("ui_discovery");
// The sample's demo account and its profile.
inline const QUuid kDemoProfile(QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836"));

inline localbackend::Reply serverFailure()
{
    return localbackend::Reply::error(503, QJsonObject{{"message", "upstream unavailable"}});
}

// A test of the pages: the local backend with the sample data, which every composition root made
// by the test reads; each test starts without routes of its own or recorded requests.
class DiscoveryPageTest : public QObject
{
    Q_OBJECT

protected:
    localbackend::LocalBackend m_backend;

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        pointAppAt(m_backend);
    }

    void init()
    {
        // A test's own routes go; the Apple Music stand-in (its songs' artwork and previews) is
        // routed too, so it comes back.
        m_backend.clearRoutes();
        localbackend::attachAppleMusic(m_backend,
                                       localbackend::sampleFixture().value(QStringLiteral("apple_music_catalog")).toArray());
        m_backend.clearRequests();
    }
};

// One page on its own composition root and window.
struct DiscoveryScreen {
    AppEnvironment environment;
    QmlHarness h;
    QQuickItem *root = nullptr;
    bool signedIn = false;

    // `file` is the page's file in Kestro.Discovery ("HomeView.qml"); the window is `size`
    // (taller than a screen shows every row of a long list, since lists build only what shows).
    explicit DiscoveryScreen(const QString &file, bool signIn = false, QSize size = QSize(1280, 860))
        : h(size)
    {
        if (signIn) {
            run(environment.authViewModel().signIn(QStringLiteral("demo@kestro.app"), QStringLiteral("kestro-demo")));
            signedIn = environment.authViewModel().phase() == AuthViewModel::Phase::SignedIn;
        }
        root = h.createFile(QStringLiteral("Kestro/Discovery/") + file,
                            {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
    }

    ~DiscoveryScreen()
    {
        if (signedIn)
            run(environment.authViewModel().signOut());
    }

    // Scrolls every page holding `item` so that it is on screen, then clicks its middle.
    void click(QQuickItem *item)
    {
        // Columns place what they just gained at the next polish; map only once they have.
        QQuickTest::qWaitForPolish(&h.window);
        for (QQuickItem *parent = item->parentItem(); parent; parent = parent->parentItem()) {
            if (!parent->inherits("QQuickFlickable"))
                continue;
            const qreal overflow = parent->property("contentHeight").toReal() - parent->height();
            if (overflow <= 0)
                continue;
            // A list's content may start above 0 (its originY).
            const qreal origin = parent->property("originY").toReal();
            auto *content = parent->property("contentItem").value<QQuickItem *>();
            const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
            parent->setProperty("contentY", std::clamp(top - 80, origin, origin + overflow));
        }
        h.click(item);
    }
};

} // namespace kestro::test
