/*
 * Builds one page per gallery QML file plus a generated page of every known icon. Each page is
 * loaded through the QML harness and saved as a screenshot named after its row's data tag.
 */
#include "support/QmlHarness.h"

#include "KestroIcons.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTest>

// Renders every design component in its states to PNG files under the build directory, for a
// person to look at. The assertions only guard that each page loaded and drew something.
class GalleryTest : public QObject
{
    Q_OBJECT

private slots:
    void renders_data();
    void renders();

private:
    static QByteArray iconsPage();
};

// Generates QML source with one 118-wide cell per symbol from knownIconSymbols(), each holding the
// icon and its name. The cells sit in a Flow 960 wide, so eight fit on each row.
QByteArray GalleryTest::iconsPage()
{
    QByteArray cells;
    for (const QString &symbol : kestro::design::knownIconSymbols()) {
        cells += "Column { width: 118; spacing: 4\n"
                 "  KestroIcon { anchors.horizontalCenter: parent.horizontalCenter; size: 18; name: \""
            + symbol.toUtf8() + "\" }\n"
            + "  KestroText { width: parent.width; horizontalAlignment: Text.AlignHCenter; size: 9; "
              "color: KestroTokens.textMuted; elide: Text.ElideMiddle; text: \""
            + symbol.toUtf8() + "\" } }\n";
    }
    return "Rectangle { width: 980; height: 560; color: KestroTokens.background\n"
           "Flow { x: 12; y: 12; width: 960; spacing: 0\n"
        + cells + "} }";
}

// Reads a page from KESTRO_GALLERY_DIR and returns an empty body when the file cannot be opened.
static QByteArray galleryFile(const char *name)
{
    QFile f(QStringLiteral(KESTRO_GALLERY_DIR "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void GalleryTest::renders_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("icons") << iconsPage();
    // Pages are sorted by name and tagged with the file name less its four-character .qml suffix.
    // The same tag names the saved PNG.
    const QStringList pages = QDir(QStringLiteral(KESTRO_GALLERY_DIR)).entryList({"*.qml"}, QDir::Files, QDir::Name);
    for (const QString &page : pages)
        QTest::newRow(qPrintable(page.chopped(4))) << galleryFile(qPrintable(page));
}

void GalleryTest::renders()
{
    QFETCH(QByteArray, body);
    kestro::test::QmlHarness h;
    // The page is created at 10 × 10, then the window is sized to the root item's own size so the
    // whole page is grabbed. The short wait lets the scene render before the grab.
    QQuickItem *root = h.create(body, 10, 10);
    QVERIFY(root);
    h.window.resize(int(root->width()), int(root->height()));
    QTest::qWait(50);
    const QImage image = h.grab();
    QVERIFY(!image.isNull());
    const QString path = kestro::test::artefactDir(QStringLiteral("ui_design")) + QLatin1Char('/')
        + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png");
    QVERIFY(image.save(path));
}

QTEST_MAIN(GalleryTest)
#include "tst_gallery.moc"
