// Art values: the resolver, the colours and palettes, the image loader and the two views.
#include "ImageServer.h"
#include "support/QmlHarness.h"

#include "ui/design/ArtImageLoader.h"
#include "ui/design/ArtPainting.h"
#include "ui/design/ArtValue.h"
#include "ui/design/KestroArtView.h"
#include "ui/design/KestroAvatarView.h"

#include <QHostAddress>
#include <QPainter>
#include <QQuickItem>
#include <QSet>
#include <QTest>
#include <QtMath>

using namespace kestro;
using kestro::test::ImageServer;

namespace {

// kPublic is kBase plus the public storage prefix; imageUrl rows expect storage paths to resolve
// under it.
const QString kBase = QStringLiteral("https://base.example/");
const QString kPublic = QStringLiteral("https://base.example/storage/v1/object/public/");

// Builds an opaque colour from a 0xRRGGBB value, so the lists it fills compare equal to what
// hexColors returns.
QColor hex(QRgb value)
{
    return QColor::fromRgb(value);
}

// Four vertical stripes, green | red | blue | green, each 50 wide: a centred square crop of
// it shows only red on the left and blue on the right.
QImage stripes()
{
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 50, 100, Qt::green);
    p.fillRect(50, 0, 50, 100, Qt::red);
    p.fillRect(100, 0, 50, 100, Qt::blue);
    p.fillRect(150, 0, 50, 100, Qt::green);
    return image;
}

// Only red, green and blue are compared and alpha is ignored; each channel may differ by up to
// `tolerance`, so with the default 6 a red of 250 still matches 255.
bool near(QRgb a, QColor b, int tolerance = 6)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance
        && qAbs(qBlue(a) - b.blue()) <= tolerance;
}

// Filled by a load callback: `called` shows that the loader answered at all, and a null `image`
// means it refused or failed.
struct Outcome {
    bool called = false;
    QImage image;
};

} // namespace

class TestArt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void imageUrl_data();
    void imageUrl();
    void imageUrlUsesConfiguredBackend();
    void hexColors_data();
    void hexColors();
    void gradientColors_data();
    void gradientColors();
    void paletteHash_data();
    void paletteHash();
    void palettesCoverAllIndexes();
    void fallbackPaletteTable();

    void loaderSendsNoCredentials();
    void loaderSharesDownloadsAndCaches();
    void loaderDecodesAtTheDrawnSize();
    void loaderRefusesUnsafeUrls_data();
    void loaderRefusesUnsafeUrls();
    void loaderRefusesRedirectToDotSegments();
    void loaderFailures_data();
    void loaderFailures();
    void loaderCancelAndContextDeath();
    void publicAddresses_data();
    void publicAddresses();
    void loaderRefusesThisMachineAndPrivateNetworks();
    void loaderGivesUpAtItsDeadline();

    void artViewShowsGradientUntilImageThenCrops();
    void artViewGradientOnFailureMatchesPlainGradient();
    void avatarSeedsAndSizes();
    void qmlSingletonMatchesResolver();
    void rendersStates();

private:
    // One server serves the whole run; it is parented to the test object, and every test adds its
    // own routes to it.
    ImageServer *m_server = nullptr;
};

void TestArt::initTestCase()
{
    m_server = new ImageServer(this);
    // The backend base must be set before ArtValue first reads its configuration; the trailing "/"
    // added here is expected to be stripped (see imageUrlUsesConfiguredBackend).
    qputenv("KESTRO_BACKEND_URL", (m_server->base() + QStringLiteral("/")).toUtf8());
    m_server->route("/storage/v1/object/public/covers/u1/stripes.png", {200, "image/png", ImageServer::png(stripes()), {}, false});
    QImage face(64, 64, QImage::Format_RGB32);
    face.fill(QColor(0x3A7BD5));
    m_server->route("/storage/v1/object/public/avatars/u1/face.png", {200, "image/png", ImageServer::png(face), {}, false});
    // `hang` keeps this request open forever, so any view given 'slow.png' stays in its loading
    // state for the rest of the run.
    m_server->route("/storage/v1/object/public/covers/slow.png", {200, "image/png", {}, {}, true});
}

void TestArt::imageUrl_data()
{
    QTest::addColumn<QString>("art");
    QTest::addColumn<QString>("expected"); // empty: no image

    QTest::newRow("https url") << "https://cdn.example/a.png" << "https://cdn.example/a.png";
    QTest::newRow("http url") << "http://cdn.example/a.png" << "http://cdn.example/a.png";
    QTest::newRow("url with blanks and line breaks around") << "  \n https://cdn.example/a.png \t\n"
                                                            << "https://cdn.example/a.png";
    QTest::newRow("url with spaces inside is escaped") << "https://cdn.example/my cover.png"
                                                       << "https://cdn.example/my%20cover.png";
    QTest::newRow("url that names no host") << "https://" << "";
    QTest::newRow("capital HTTPS is a covers path") << "HTTPS://cdn.example/a.png"
                                                    << kPublic + "covers/HTTPS://cdn.example/a.png";
    QTest::newRow("covers bucket") << "covers/u1/a.png" << kPublic + "covers/u1/a.png";
    QTest::newRow("tracks bucket") << "tracks/u1/a.png" << kPublic + "tracks/u1/a.png";
    QTest::newRow("avatars bucket") << "avatars/u1/me.jpg" << kPublic + "avatars/u1/me.jpg";
    // Bucket prefixes match only in lower case; "Covers/" is kept as part of the path and the
    // default covers bucket is put in front.
    QTest::newRow("capitalised bucket is no prefix") << "Covers/u1/a.png" << kPublic + "covers/Covers/u1/a.png";
    QTest::newRow("AVATARS bucket is no prefix") << "AVATARS/me.jpg" << kPublic + "covers/AVATARS/me.jpg";
    // A path that names no known bucket defaults to the covers bucket.
    QTest::newRow("object path without bucket") << "u1/a.png" << kPublic + "covers/u1/a.png";
    QTest::newRow("bare file name") << "cover.jpg" << kPublic + "covers/cover.jpg";
    QTest::newRow("path trimmed") << " covers/a.png\n" << kPublic + "covers/a.png";
    QTest::newRow("gradient") << "linear-gradient(135deg,#6E8BFF,#B96EFF)" << "";
    QTest::newRow("gradient in capitals") << "LINEAR-GRADIENT(135DEG,#6E8BFF,#B96EFF)" << "";
    // Outside URLs, "gradient" anywhere in the text, in any case, means colour art and yields no
    // image, even inside a path that looks like a file.
    QTest::newRow("path containing gradient") << "covers/u1/my-Gradient.png" << "";
    QTest::newRow("path beginning with rgb") << "RGBphotos/a.png" << "";
    // For real http(s) URLs the colour words are not looked for, so this resolves as an ordinary
    // URL.
    QTest::newRow("url containing gradient is still a url") << "https://cdn.example/gradient.png"
                                                            << "https://cdn.example/gradient.png";
    QTest::newRow("rgb colour") << "rgb(255, 105, 82)" << "";
    QTest::newRow("hash colour") << "#FF6952" << "";
    QTest::newRow("hash colour with three digits") << "#abc" << "";
    QTest::newRow("hash colour with eight digits") << "#FF6952CC" << "";
    QTest::newRow("bare word") << "sunset" << "";
    // A hex string without "#" and a bare word both yield no image, while "cover.jpg" above
    // becomes a path.
    QTest::newRow("hex without hash") << "FF6952" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks only") << " \n\t " << "";
}

void TestArt::imageUrl()
{
    QFETCH(QString, art);
    QFETCH(QString, expected);
    const QUrl url = ArtValue::imageUrl(art, kBase);
    // FullyEncoded is used so escaped characters compare as written, e.g. the space as %20; an
    // invalid or empty QUrl gives "" here.
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
}

void TestArt::imageUrlUsesConfiguredBackend()
{
    // The base comes from the configuration, with its trailing "/" removed.
    QCOMPARE(ArtValue::imageUrl(QStringLiteral("u1/stripes.png")),
             m_server->url(QStringLiteral("/storage/v1/object/public/covers/u1/stripes.png")));
    QVERIFY(ArtValue::hasImageUrl(QStringLiteral("covers/x.png")));
    QVERIFY(!ArtValue::hasImageUrl(QStringLiteral("linear-gradient(90deg,#000000,#FFFFFF)")));
}

void TestArt::hexColors_data()
{
    QTest::addColumn<QString>("art");
    QTest::addColumn<QList<QColor>>("expected");

    QTest::newRow("gradient") << "linear-gradient(135deg,#6E8BFF,#B96EFF)"
                              << QList<QColor>{hex(0x6E8BFF), hex(0xB96EFF)};
    QTest::newRow("lower case digits") << "#b96eff" << QList<QColor>{hex(0xB96EFF)};
    QTest::newRow("three digits") << "#abc" << QList<QColor>{};
    // Only the first six digits are read, so the alpha pair "CC" is dropped and the colour is
    // opaque.
    QTest::newRow("eight digits take the first six") << "#FF6952CC" << QList<QColor>{hex(0xFF6952)};
    QTest::newRow("adjacent colours") << "#FF6952#4AC89B" << QList<QColor>{hex(0xFF6952), hex(0x4AC89B)};
    // A stray extra "#" is skipped, and the colour after it is still read.
    QTest::newRow("doubled hash") << "##4AC89B" << QList<QColor>{hex(0x4AC89B)};
    QTest::newRow("gradient without colours") << "radial-gradient(circle)" << QList<QColor>{};
    QTest::newRow("plain text") << "FF6952" << QList<QColor>{};
}

void TestArt::hexColors()
{
    QFETCH(QString, art);
    QFETCH(QList<QColor>, expected);
    QCOMPARE(ArtValue::hexColors(art), expected);
}

void TestArt::gradientColors_data()
{
    QTest::addColumn<QString>("art");
    // An empty list means no colours were found; gradientColors then stands in the first two
    // colours of the palette chosen for the text.
    QTest::addColumn<QList<QColor>>("expected"); // empty: the fallback palette of the text

    const QList<QColor> pair{hex(0x6E8BFF), hex(0xB96EFF)};
    QTest::newRow("gradient") << "linear-gradient(135deg,#6E8BFF,#B96EFF)" << pair;
    QTest::newRow("other angle, same colours") << "linear-gradient(45deg,#6E8BFF,#B96EFF)" << pair;
    QTest::newRow("capitals") << "LINEAR-GRADIENT(135DEG,#6E8BFF,#B96EFF)" << pair;
    QTest::newRow("three colours") << "linear-gradient(90deg,#FF6952,#FF9A4A,#FFC94A)"
                                   << QList<QColor>{hex(0xFF6952), hex(0xFF9A4A), hex(0xFFC94A)};
    QTest::newRow("rgb part is not read") << "linear-gradient(rgb(1,2,3),#6E8BFF,#B96EFF)" << pair;
    // A single colour is not a gradient: the expected value is a fallback palette, not #4AC89B
    // repeated.
    QTest::newRow("single colour") << "#4AC89B" << QList<QColor>{};
    QTest::newRow("rgb colour") << "rgb(74, 200, 155)" << QList<QColor>{};
    QTest::newRow("bare word") << "sunset" << QList<QColor>{};
    QTest::newRow("empty") << "" << QList<QColor>{};
}

void TestArt::gradientColors()
{
    QFETCH(QString, art);
    QFETCH(QList<QColor>, expected);
    const QList<QColor> colours = ArtValue::gradientColors(art);
    if (expected.isEmpty()) {
        // Mirrors the fallback rule: paletteIndex of the untrimmed text selects one of
        // fallbackPalettes, and its first two entries are expected.
        const auto &palette = ArtValue::fallbackPalettes()[size_t(ArtValue::paletteIndex(art))];
        expected = {palette[0], palette[1]};
    }
    QCOMPARE(colours, expected);
}

void TestArt::paletteHash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("hash");
    QTest::addColumn<int>("index");
    // FNV-1a 64 over UTF-8; the first three are the published test vectors.
    QTest::newRow("empty") << "" << quint64(0xcbf29ce484222325ull) << 5;
    // In every row the index equals the hash mod 8 (its low three bits): the empty row's hash ends
    // in 0x25, which is 37, and 37 mod 8 gives 5.
    QTest::newRow("a") << "a" << quint64(0xaf63dc4c8601ec8cull) << 4;
    QTest::newRow("foobar") << "foobar" << quint64(0x85944171f73967e8ull) << 0;
    QTest::newRow("japanese initial") << QStringLiteral("あ") << quint64(0x4d99551b8369fad1ull) << 1;
    QTest::newRow("high bit set") << "rgb(1,2,3)" << quint64(0xb114c0dd91cdd7d7ull) << 7;
}

void TestArt::paletteHash()
{
    QFETCH(QString, text);
    QFETCH(quint64, hash);
    QFETCH(int, index);
    QCOMPARE(ArtValue::paletteHash(text), hash);
    QCOMPARE(ArtValue::paletteIndex(text), index);
    // Untrimmed: blanks around a text can choose another palette.
    QCOMPARE(ArtValue::paletteHash(text + QLatin1Char(' ')) == hash, false);
}

void TestArt::palettesCoverAllIndexes()
{
    QSet<int> seen;
    // 200 distinct seeds are enough to reach each of the 8 indexes at least once, so this checks
    // both range and spread.
    for (int i = 0; i < 200; ++i)
        seen.insert(ArtValue::paletteIndex(QStringLiteral("user-%1").arg(i)));
    QCOMPARE(seen.size(), 8);
}

void TestArt::fallbackPaletteTable()
{
    // Spot-checks selected entries of the table; each entry holds at least two colours, read as
    // [palette][0] and [palette][1].
    const auto &p = ArtValue::fallbackPalettes();
    QCOMPARE(p[0][0], hex(0xFF6952));
    QCOMPARE(p[0][1], hex(0xFF9A4A));
    QCOMPARE(p[1][1], hex(0xFFC94A));
    QCOMPARE(p[2][0], hex(0xFF6E9A));
    QCOMPARE(p[3][0], hex(0x6E8BFF));
    QCOMPARE(p[3][1], hex(0xB96EFF));
    QCOMPARE(p[4][0], hex(0x4AC89B));
    QCOMPARE(p[6][0], hex(0x4A8FFF));
    QCOMPARE(p[6][1], hex(0x8A8F9B));
    QCOMPARE(p[7][1], hex(0xFF8A70));
}

void TestArt::loaderSendsNoCredentials()
{
    m_server->route("/private/a.png", {200, "image/png", ImageServer::png(stripes()), {}, false});
    ArtImageLoader loader;
    loader.trustOrigin(m_server->url(QStringLiteral("/")));
    QObject context;
    Outcome outcome;
    loader.load(m_server->url(QStringLiteral("/private/a.png")), &context, [&](const QImage &image) {
        outcome = {true, image};
    });
    // QTRY_ keeps running the event loop until the callback fires, failing after 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.called, 10000);
    QCOMPARE(outcome.image.size(), QSize(200, 100));
    QCOMPARE(m_server->count("/private/a.png"), 1);
    for (const auto &request : m_server->requests()) {
        if (request.target != "/private/a.png")
            continue;
        QCOMPARE(request.method, QByteArray("GET"));
        // ImageServer stores header names in lower case, so these checks catch the headers
        // whatever case the loader sends them in.
        QVERIFY(!request.headers.contains("authorization"));
        QVERIFY(!request.headers.contains("apikey"));
        QVERIFY(!request.headers.contains("cookie"));
    }
}

void TestArt::loaderSharesDownloadsAndCaches()
{
    m_server->route("/shared.png", {200, "image/png", ImageServer::png(stripes()), {}, false});
    ArtImageLoader loader;
    loader.trustOrigin(m_server->url(QStringLiteral("/")));
    QObject a, b;
    int calls = 0;
    const QUrl url = m_server->url(QStringLiteral("/shared.png"));
    loader.load(url, &a, [&](const QImage &image) { calls += image.isNull() ? 0 : 1; });
    loader.load(url, &b, [&](const QImage &image) { calls += image.isNull() ? 0 : 1; });
    // The second load joins the first download in flight instead of starting another, so only one
    // is pending before any reply arrives.
    QCOMPARE(loader.pendingDownloads(), 1);
    // Each waiter counts only a non-null image, so reaching 2 means both contexts got the decoded
    // picture.
    QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 10000);
    QCOMPARE(m_server->count("/shared.png"), 1);

    // Cached: delivered within the call, no new request.
    bool immediate = false;
    // An image already cached is delivered before load returns, so `immediate` is checked straight
    // after the call, without waiting.
    loader.load(url, &a, [&](const QImage &image) { immediate = !image.isNull(); });
    QVERIFY(immediate);
    QVERIFY(!loader.cached(url).isNull());
    QCOMPARE(m_server->count("/shared.png"), 1);
}

// An image is decoded just large enough to cover the side bucket a view draws it at (aspect kept,
// never enlarged, never past the largest side), once per bucket, from one download; views share
// a bucket.
void TestArt::loaderDecodesAtTheDrawnSize()
{
    // The cases trace the mapping: 40 goes up to 64, 100 to 128, 128 stays 128 and 300 goes to
    // 384, while 0 and a side past the largest bucket, such as 5000, give 0, which means full
    // size.
    QCOMPARE(ArtImageLoader::sideBucket(0), 0);
    QCOMPARE(ArtImageLoader::sideBucket(40), 64);
    QCOMPARE(ArtImageLoader::sideBucket(100), 128);
    QCOMPARE(ArtImageLoader::sideBucket(128), 128);
    QCOMPARE(ArtImageLoader::sideBucket(300), 384);
    QCOMPARE(ArtImageLoader::sideBucket(5000), 0);

    QImage big(800, 400, QImage::Format_RGB32);
    big.fill(Qt::red);
    m_server->route("/big.png", {200, "image/png", ImageServer::png(big), {}, false});
    ArtImageLoader loader;
    loader.trustOrigin(m_server->url(QStringLiteral("/")));
    const QUrl url = m_server->url(QStringLiteral("/big.png"));
    QObject context;
    struct Case {
        int pixels;
        QSize decoded;
    };
    // Worked example for 800 x 400 at bucket 128: covering 128 x 128 with the aspect kept takes
    // the short side 400 down to 128, a scale of 0.32, giving 256 x 128.
    const Case cases[] = {
        {100, QSize(256, 128)},   // covers 128 x 128
        {120, QSize(256, 128)},   // the same bucket
        {300, QSize(768, 384)},   // covers 384 x 384
        {0, QSize(800, 400)},     // the largest: as it is
        {1000, QSize(800, 400)},  // never enlarged
    };
    for (const Case &c : cases) {
        QImage image;
        // This overload takes the drawn side in pixels; the loader picks the bucket and decodes
        // from the one downloaded body.
        loader.load(url, c.pixels, &context, [&image](const QImage &i) { image = i; });
        QTRY_VERIFY_WITH_TIMEOUT(!image.isNull(), 10000);
        QCOMPARE(image.size(), c.decoded);
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
    }
    // Five decodes over three different sizes came from a single request, and no download is left
    // open afterwards.
    QCOMPARE(m_server->count("/big.png"), 1);
    QVERIFY(!loader.cached(url, 128).isNull());
    QCOMPARE(loader.pendingDownloads(), 0);

    // A view decodes for its own size in pixels, not at full size.
    QImage huge(3000, 3000, QImage::Format_RGB32);
    huge.fill(Qt::blue);
    m_server->route("/storage/v1/object/public/covers/u1/huge.png", {200, "image/png", ImageServer::png(huge), {}, false});
    test::QmlHarness scene(QSize(120, 120));
    auto *view = qobject_cast<KestroArtView *>(
        scene.create(QStringLiteral("KestroArtView { width: 60; height: 60; art: 'u1/huge.png' }")));
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(view->imageShown(), 10000);
    // The view's side is its 60 logical pixels times the window's device pixel ratio, rounded up
    // and then bucketed; the 3000 x 3000 square is then decoded at exactly side x side.
    const int side = ArtImageLoader::sideBucket(qCeil(60 * scene.window.effectiveDevicePixelRatio()));
    QCOMPARE(ArtImageLoader::shared()->cached(view->imageUrl(), side).size(), QSize(side, side));
    // No full-size entry exists, which shows the view never asked for the image at its own 3000 x
    // 3000 size.
    QVERIFY(ArtImageLoader::shared()->cached(view->imageUrl()).isNull());
}

void TestArt::loaderRefusesUnsafeUrls_data()
{
    QTest::addColumn<QString>("url"); // relative to the server, or absolute when it has a scheme
    QTest::newRow("dot dot") << "/covers/../secret.png";
    QTest::newRow("dot") << "/covers/./a.png";
    QTest::newRow("trailing dot dot") << "/covers/a/..";
    QTest::newRow("encoded dot dot") << "/covers/%2e%2e/secret.png";
    QTest::newRow("mixed encoding") << "/covers/.%2E/secret.png";
    QTest::newRow("encoded slash after dot dot") << "/covers/..%2fsecret.png";
    QTest::newRow("backslash") << "/covers/..\\secret.png";
    QTest::newRow("file scheme") << "file:///etc/hostname";
    QTest::newRow("data scheme") << "data:image/png;base64,AAAA";
    QTest::newRow("qrc scheme") << "qrc:/qt/qml/Kestro/Design/qmldir";
}

void TestArt::loaderRefusesUnsafeUrls()
{
    QFETCH(QString, url);
    // Only the absolute rows contain ':'; the other rows are paths that get joined to the server's
    // own URL.
    const QUrl target = url.contains(u':') ? QUrl(url) : m_server->url(url);
    const qsizetype before = m_server->requests().size();
    // The static check must agree with load, which refuses these URLs before any network work is
    // done.
    QVERIFY(!ArtImageLoader::isLoadable(target));
    ArtImageLoader loader;
    loader.trustOrigin(m_server->url(QStringLiteral("/")));
    QObject context;
    Outcome outcome;
    loader.load(target, &context, [&](const QImage &image) { outcome = {true, image}; });
    // Refusal is reported within the load call itself, so `called` is already true without any
    // waiting.
    QVERIFY(outcome.called);
    QVERIFY(outcome.image.isNull());
    QCOMPARE(loader.pendingDownloads(), 0);
    // The short wait lets any stray request reach the server before the count is compared with the
    // one taken before the load.
    QTest::qWait(50);
    QCOMPARE(m_server->requests().size(), before);
}

void TestArt::loaderRefusesRedirectToDotSegments()
{
    m_server->route("/hop.png", {302, "text/plain", {}, {{"Location", "/covers/../secret.png"}}, false});
    // A redirect to a clean path is followed, so the refusal above comes from the dot segments,
    // not from redirects as such.
    m_server->route("/hop-ok.png", {302, "text/plain", {}, {{"Location", "/shared-target.png"}}, false});
    m_server->route("/shared-target.png", {200, "image/png", ImageServer::png(stripes()), {}, false});
    ArtImageLoader loader;
    loader.trustOrigin(m_server->url(QStringLiteral("/")));
    QObject context;
    Outcome refused, followed;
    loader.load(m_server->url(QStringLiteral("/hop.png")), &context, [&](const QImage &i) { refused = {true, i}; });
    loader.load(m_server->url(QStringLiteral("/hop-ok.png")), &context, [&](const QImage &i) { followed = {true, i}; });
    QTRY_VERIFY_WITH_TIMEOUT(refused.called && followed.called, 10000);
    QVERIFY(refused.image.isNull());
    QVERIFY(!followed.image.isNull());
    // The loader refused the redirect target before asking for it, so the server never saw the
    // dot-segment path.
    QCOMPARE(m_server->count("/covers/../secret.png"), 0);
}

void TestArt::loaderFailures_data()
{
    QTest::addColumn<QByteArray>("route");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("declaredLength"); // empty: the real length

    QImage huge(3000, 3000, QImage::Format_RGB32);
    huge.fill(Qt::gray);
    QImage ok(100, 100, QImage::Format_RGB32);
    ok.fill(Qt::gray);
    QTest::newRow("missing object") << QByteArray("/f/missing.png") << 404 << QByteArray("nope") << QByteArray();
    QTest::newRow("server error") << QByteArray("/f/500.png") << 500 << ImageServer::png(ok) << QByteArray();
    QTest::newRow("not an image") << QByteArray("/f/text.png") << 200 << QByteArray("<html>hello</html>") << QByteArray();
    // 300 KiB of filler is over the 200 KiB maxBodyBytes set in loaderFailures.
    QTest::newRow("body over the byte limit") << QByteArray("/f/big.png") << 200 << QByteArray(300 * 1024, 'x') << QByteArray();
    // The body is a small valid image; only the declared Content-Length of 999999999 is over the
    // limit, so refusing it depends on the header alone.
    QTest::newRow("declared length over the limit") << QByteArray("/f/declared.png") << 200 << ImageServer::png(ok)
                                                    << QByteArray("999999999");
    // 3000 x 3000 is 9,000,000 pixels, above the 2000 x 2000 = 4,000,000 maxDecodedPixels set in
    // loaderFailures.
    QTest::newRow("decoded size over the pixel limit") << QByteArray("/f/huge.png") << 200 << ImageServer::png(huge)
                                                       << QByteArray();
}

void TestArt::loaderFailures()
{
    QFETCH(QByteArray, route);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, declaredLength);
    ImageServer::Response response{status, "image/png", body, {}, false};
    if (!declaredLength.isEmpty())
        response.headers.append({"Content-Length", declaredLength});
    m_server->route(route, response);

    ArtImageLoader::Limits limits;
    limits.maxBodyBytes = 200 * 1024;
    limits.maxDecodedPixels = 2000 * 2000;
    ArtImageLoader loader(limits);
    loader.trustOrigin(m_server->url(QStringLiteral("/")));
    QObject context;
    Outcome outcome;
    loader.load(m_server->url(QString::fromLatin1(route)), &context, [&](const QImage &i) { outcome = {true, i}; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.called, 10000);
    QVERIFY(outcome.image.isNull());
    // A failed load leaves nothing cached for the URL, so a later load would try again.
    QVERIFY(loader.cached(m_server->url(QString::fromLatin1(route))).isNull());
    QCOMPARE(loader.pendingDownloads(), 0);
}

void TestArt::loaderCancelAndContextDeath()
{
    m_server->route("/hang-a.png", {200, "image/png", {}, {}, true});
    m_server->route("/hang-b.png", {200, "image/png", {}, {}, true});
    ArtImageLoader loader;
    loader.trustOrigin(m_server->url(QStringLiteral("/")));
    QObject kept;
    auto gone = std::make_unique<QObject>();
    bool keptCalled = false;
    bool goneCalled = false;
    loader.load(m_server->url(QStringLiteral("/hang-a.png")), &kept, [&](const QImage &) { keptCalled = true; });
    loader.load(m_server->url(QStringLiteral("/hang-b.png")), gone.get(), [&](const QImage &) { goneCalled = true; });
    // Both routes hang, so both downloads stay pending until they are cancelled.
    QCOMPARE(loader.pendingDownloads(), 2);
    // Waits until both requests have reached the server, so the cancels below act on downloads
    // that are in flight.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->count("/hang-a.png") + m_server->count("/hang-b.png"), 2, 10000);

    // Cancelling one context drops only the download that context was waiting on.
    loader.cancel(&kept);
    QCOMPARE(loader.pendingDownloads(), 1);
    gone.reset();
    // A download whose waiters all died is dropped at the next cancel of anyone.
    loader.cancel(nullptr);
    QCOMPARE(loader.pendingDownloads(), 0);
    QTest::qWait(50);
    // After cancelling, and after the context was destroyed, neither callback runs, even once the
    // loop has had time to deliver late events.
    QVERIFY(!keptCalled);
    QVERIFY(!goneCalled);
}

void TestArt::publicAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("isPublic");
    QTest::newRow("public v4") << "93.184.216.34" << true;
    QTest::newRow("public v6") << "2606:2800:220:1:248:1893:25c8:1946" << true;
    QTest::newRow("loopback") << "127.0.0.1" << false;
    QTest::newRow("loopback, elsewhere in 127/8") << "127.4.5.6" << false;
    QTest::newRow("unspecified") << "0.0.0.0" << false;
    QTest::newRow("10/8") << "10.20.30.40" << false;
    QTest::newRow("172.16/12") << "172.31.255.1" << false;
    QTest::newRow("just outside 172.16/12") << "172.32.0.1" << true;
    QTest::newRow("192.168/16") << "192.168.1.1" << false;
    QTest::newRow("link-local v4 (cloud metadata)") << "169.254.169.254" << false;
    QTest::newRow("shared 100.64/10") << "100.100.1.1" << false;
    QTest::newRow("multicast") << "224.0.0.251" << false;
    QTest::newRow("broadcast") << "255.255.255.255" << false;
    QTest::newRow("v6 loopback") << "::1" << false;
    QTest::newRow("v6 unspecified") << "::" << false;
    QTest::newRow("v6 link-local") << "fe80::1" << false;
    QTest::newRow("v6 unique local") << "fd12:3456::1" << false;
    QTest::newRow("v6 site-local") << "fec0::1" << false;
    // IPv4-mapped and NAT64 addresses are judged by the v4 address inside them, as the rows that
    // follow show.
    QTest::newRow("v4-mapped private") << "::ffff:192.168.0.10" << false;
    QTest::newRow("v4-mapped public") << "::ffff:93.184.216.34" << true;
    QTest::newRow("NAT64 of loopback") << "64:ff9b::7f00:1" << false;
    QTest::newRow("NAT64 of public") << "64:ff9b::5db8:d822" << true;
    QTest::newRow("v6 multicast") << "ff02::1" << false;
}

void TestArt::publicAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, isPublic);
    const QHostAddress parsed(address);
    // Guards the data: a mistyped address would parse to null and otherwise test nothing.
    QVERIFY(!parsed.isNull());
    QCOMPARE(ArtImageLoader::isPublicAddress(parsed), isPublic);
}

// Another user's cover must not make this app request something on this machine or the local
// network, directly, by a name that resolves there, or through a redirect.
void TestArt::loaderRefusesThisMachineAndPrivateNetworks()
{
    m_server->route("/local/a.png", {200, "image/png", ImageServer::png(stripes()), {}, false});
    // Builds a redirect to the same server, but by the name localhost and the server's port, so
    // the target only reaches this machine once the name is resolved.
    m_server->route("/local/hop.png", {302, "text/plain", {}, {{"Location", QStringLiteral("http://localhost:%1/local/a.png")
                                                                         .arg(m_server->url(QStringLiteral("/")).port()).toUtf8()}}, false});
    const QUrl literal = m_server->url(QStringLiteral("/local/a.png"));
    QUrl named = literal;
    // The same address by name, so the refusal has to come from what the name resolves to, not
    // from the literal text.
    named.setHost(QStringLiteral("localhost"));

    ArtImageLoader untrusted;
    QObject context;
    Outcome direct, byName;
    untrusted.load(literal, &context, [&](const QImage &i) { direct = {true, i}; });
    untrusted.load(named, &context, [&](const QImage &i) { byName = {true, i}; });
    QTRY_VERIFY_WITH_TIMEOUT(direct.called && byName.called, 10000);
    QVERIFY(direct.image.isNull());
    QVERIFY(byName.image.isNull());
    QCOMPARE(untrusted.pendingDownloads(), 0);
    // Both loads are refused before any connection is made, since the server saw no request for
    // the path.
    QCOMPARE(m_server->count("/local/a.png"), 0);

    // The backend's own origin is trusted; a redirect from it to this machine by name is not.
    ArtImageLoader trusting;
    trusting.trustOrigin(m_server->url(QStringLiteral("/")));
    Outcome trusted, redirected;
    trusting.load(literal, &context, [&](const QImage &i) { trusted = {true, i}; });
    trusting.load(m_server->url(QStringLiteral("/local/hop.png")), &context, [&](const QImage &i) { redirected = {true, i}; });
    QTRY_VERIFY_WITH_TIMEOUT(trusted.called && redirected.called, 10000);
    QVERIFY(!trusted.image.isNull());
    QVERIFY(redirected.image.isNull());
    // The redirect itself was fetched from the trusted origin; only its localhost target was
    // refused.
    QCOMPARE(m_server->count("/local/hop.png"), 1);
    QCOMPARE(m_server->count("/local/a.png"), 1);   // only the trusted request
}

void TestArt::loaderGivesUpAtItsDeadline()
{
    // The server never finishes; only the overall deadline (not the inactivity timeout) ends it.
    m_server->route("/slow/endless.png", {200, "image/png", {}, {}, true});
    ArtImageLoader::Limits limits;
    // The inactivity timeout is set to ten minutes so that only the 300 ms deadline can end this
    // download within the test.
    limits.transferTimeoutMs = 600000;
    limits.deadlineMs = 300;
    ArtImageLoader loader(limits);
    loader.trustOrigin(m_server->url(QStringLiteral("/")));
    // Checks the default deadline, 30000 ms, without waiting for it.
    QCOMPARE(ArtImageLoader::Limits().deadlineMs, 30000);
    QObject context;
    Outcome outcome;
    loader.load(m_server->url(QStringLiteral("/slow/endless.png")), &context, [&](const QImage &i) { outcome = {true, i}; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.called, 10000);
    QVERIFY(outcome.image.isNull());
    QCOMPARE(loader.pendingDownloads(), 0);
    // The single request shows that the loader gave up rather than retrying.
    QCOMPARE(m_server->count("/slow/endless.png"), 1);
}

void TestArt::artViewShowsGradientUntilImageThenCrops()
{
    test::QmlHarness scene(QSize(120, 120));
    auto *view = qobject_cast<KestroArtView *>(
        scene.create(QStringLiteral("KestroArtView { width: 100; height: 100; art: 'u1/stripes.png'; cornerRadius: 12 }")));
    QVERIFY(view);
    QCOMPARE(view->imageUrl(), m_server->url(QStringLiteral("/storage/v1/object/public/covers/u1/stripes.png")));
    QTRY_VERIFY_WITH_TIMEOUT(view->imageShown(), 10000);

    const QImage image = test::paintItem(view);
    // Centre crop of the stripes: red on the left half, blue on the right, no green anywhere.
    QVERIFY(near(image.pixel(25, 50), Qt::red));
    QVERIFY(near(image.pixel(75, 50), Qt::blue));
    // Pixels 3 and 96 sit near the edges, where a wider crop would show green.
    QVERIFY(near(image.pixel(3, 50), Qt::red));
    QVERIFY(near(image.pixel(96, 50), Qt::blue));
    // Rounded corner clipped away.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);

    // Switching to a colour text drops the image at once.
    view->setArt(QStringLiteral("linear-gradient(135deg,#000000,#FFFFFF)"));
    // The switch takes effect within setArt itself, with no event loop turn in between.
    QVERIFY(!view->imageShown());
    QVERIFY(view->imageUrl().isEmpty());
}

void TestArt::artViewGradientOnFailureMatchesPlainGradient()
{
    test::QmlHarness scene(QSize(120, 120));
    auto *failing = qobject_cast<KestroArtView *>(
        scene.create(QStringLiteral("KestroArtView { width: 80; height: 80; art: 'u1/missing.png'; cornerRadius: 10 }")));
    auto *loading = qobject_cast<KestroArtView *>(
        scene.create(QStringLiteral("KestroArtView { width: 80; height: 80; art: 'slow.png'; cornerRadius: 10 }")));
    QVERIFY(failing && loading);
    // Waits until the failing request was made, then gives the failure a moment to reach the view.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->count("/storage/v1/object/public/covers/u1/missing.png"), 1, 10000);
    QTest::qWait(100);
    QVERIFY(!failing->imageShown());
    QVERIFY(!loading->imageShown());

    // The expected image is drawn with the same artpaint helpers: the text's gradient in a rounded
    // rect of radius 10, plus a 0.5-wide white ring at 8% opacity. An exact compare shows that
    // failed and still-loading views look just like a plain gradient.
    for (KestroArtView *view : {failing, loading}) {
        QImage expected(80, 80, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF frame(0, 0, 80, 80);
            artpaint::fillGradient(p, artpaint::clipShape(frame, false, 10), frame, ArtValue::gradientColors(view->art()));
            QColor ring(Qt::white);
            ring.setAlphaF(0.08f);
            artpaint::strokeInside(p, frame, false, 10, 0.5, ring);
        }
        QCOMPARE(test::paintItem(view), expected);
    }
}

void TestArt::avatarSeedsAndSizes()
{
    KestroAvatarView avatar;
    avatar.setInitial(QStringLiteral("K"));
    // The seed rules: with no art the initial is used, with an empty art the empty text, and
    // otherwise the art text itself.
    QCOMPARE(avatar.gradientSeed(), QStringLiteral("K")); // absent art: the initial
    avatar.setArt(QStringLiteral(""));
    QCOMPARE(avatar.gradientSeed(), QString()); // present but empty: the empty text
    avatar.setArt(QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)"));
    QCOMPARE(avatar.gradientSeed(), QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)"));
    QVERIFY(avatar.imageUrl().isEmpty());
    // An invalid QVariant counts as absent art, so the seed falls back to the initial again.
    avatar.setArt(QVariant());
    QCOMPARE(avatar.gradientSeed(), QStringLiteral("K"));
    QCOMPARE(KestroAvatarView::initialPixelSize(40), 15.2);
    QCOMPARE(KestroAvatarView::glyphPixelSize(40), 16.0);

    // The disc is painted with the initial's palette: sample away from the glyph.
    avatar.setArt(QVariant());
    // paintItem sizes its image from the item's width and height, so those are set along with the
    // avatar's size.
    avatar.setSize(40);
    avatar.setWidth(40);
    avatar.setHeight(40);
    const QImage image = test::paintItem(&avatar);
    const auto &palette = ArtValue::fallbackPalettes()[size_t(ArtValue::paletteIndex(QStringLiteral("K")))];
    // The tolerance of 40 allows for the gradient across the disc; (8, 8) lies near its start
    // colour and (31, 31) near its end.
    QVERIFY(near(image.pixel(8, 8), palette[0], 40));
    QVERIFY(near(image.pixel(31, 31), palette[1], 40));
    // (1, 1) lies outside the disc of diameter 40, so it must stay fully transparent.
    QCOMPARE(qAlpha(image.pixel(1, 1)), 0); // outside the circle
}

void TestArt::qmlSingletonMatchesResolver()
{
    test::QmlHarness scene(QSize(40, 40));
    // Uses the KestroArt QML singleton, so each property can be compared below with the C++
    // ArtValue result for the same input.
    QQuickItem *item = scene.create(QStringLiteral(R"qml(
Item {
    property var two: KestroArt.gradientColors("linear-gradient(135deg,#6E8BFF,#B96EFF)")
    property var word: KestroArt.gradientColors("sunset")
    property url cover: KestroArt.imageUrl("covers/u1/a.png")
    property bool none: KestroArt.hasImageUrl("#FF6952")
    property int palettes: KestroArt.fallbackPalettes.length
})qml"));
    QVERIFY(item);
    const QVariantList two = item->property("two").toList();
    QCOMPARE(two.size(), 2);
    QCOMPARE(two.at(0).value<QColor>(), hex(0x6E8BFF));
    const QVariantList word = item->property("word").toList();
    // "sunset" has no colours, so QML should get the same fallback palette colour that C++
    // computes.
    QCOMPARE(word.at(0).value<QColor>(), ArtValue::gradientColors(QStringLiteral("sunset")).at(0));
    QCOMPARE(item->property("cover").toUrl(), ArtValue::imageUrl(QStringLiteral("covers/u1/a.png")));
    QCOMPARE(item->property("none").toBool(), false);
    QCOMPARE(item->property("palettes").toInt(), 8);
}

void TestArt::rendersStates()
{
    // One grid shows each state: loaded, still loading, failed, a circular gradient, a word
    // fallback, and avatars with an initial, with gradient art, with the person fallback and with
    // an image.
    test::QmlHarness scene(QSize(560, 300));
    const QString qml = QStringLiteral(R"qml(
Item {
    width: 560; height: 300
    Grid {
        x: 16; y: 16; columns: 5; spacing: 24
        KestroArtView { width: 88; height: 88; art: "u1/stripes.png"; cornerRadius: 12; showsShadow: true }
        KestroArtView { width: 88; height: 88; art: "slow.png"; cornerRadius: 12; showsShadow: true }
        KestroArtView { width: 88; height: 88; art: "u1/missing.png"; cornerRadius: 12 }
        KestroArtView { width: 88; height: 88; art: "linear-gradient(135deg,#FF6952,#FF9A4A,#FFC94A)"; isCircle: true; showsShadow: true }
        KestroArtView { width: 132; height: 88; art: "sunset"; cornerRadius: 6 }
        KestroAvatarView { size: 40; initial: "K" }
        KestroAvatarView { size: 40; initial: "あ"; art: "linear-gradient(135deg,#6E8BFF,#B96EFF)" }
        KestroAvatarView { size: 40; initial: "M"; showsPersonFallback: true }
        KestroAvatarView { size: 64; initial: "F"; art: "avatars/u1/face.png" }
        KestroAvatarView { size: 88; initial: "R" }
    }
})qml");
    QQuickItem *root = scene.create(qml);
    QVERIFY(root);
    // Waits for the avatar image request, then gives some time for the decode and repaint before
    // grabbing.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->count("/storage/v1/object/public/avatars/u1/face.png") >= 1, 10000);
    QTest::qWait(200);
    const QImage image = scene.grab();
    QVERIFY(!image.isNull());
    // The saved path is logged so the render can be found and looked at by hand; nothing about its
    // pixels is asserted.
    qInfo() << "render:" << test::saveRender(image, QStringLiteral("design_art"), QStringLiteral("art_and_avatars"));

    // Shadows and rings are faint on the dark page; on a light ground they can be checked.
    test::QmlHarness light(QSize(560, 300), QColor(0xE8E8EC));
    QVERIFY(light.create(qml));
    QTest::qWait(100);
    test::saveRender(light.grab(), QStringLiteral("design_art"), QStringLiteral("art_and_avatars_on_light"));
}

QTEST_MAIN(TestArt)
#include "tst_art.moc"
