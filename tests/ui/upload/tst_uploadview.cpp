// The upload page on a real composition root over the local backend with its sample data,
// signed in as the demo account, with a file picker that answers at once in place of the
// platform's dialog: the track form from a picked file to its publication, the tag section with
// a custom tag, the library picker's state lines, and an album from picked files and a library
// track. Renders go under the build directory.

#include "services/upload/AudioFixtures.h"
#include "UploadViewModel.h"

#include "base/Lifetime.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "support/ViewChecks.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using kestro::localbackend::Reply;

namespace {

// Upper bound in milliseconds for every retrying check and every settle wait in this file.
constexpr int kWaitMs = 30000;
// Area name under which h.save stores this file's renders.
const QString kArea = QStringLiteral("ui_upload");
// Creator ID given to the ten extra tracks. The picker offers only the signed-in profile's tracks,
// and libraryPickerStates counts these ten in its total, so this must be the demo account's
// profile ID.
const QString kDemoProfile = QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836");

// Stands in for the file dialog: each presentation is recorded and answered with `answer`
// (unless `holds`, when the test answers through finish()).
const char *const kPicker = R"(
import Kestro.Upload
UploadFilePicker {
    property var answer: []
    property bool holds: false
    property int lastPurpose: -1
    property bool lastMultiple: false
    property int presented: 0
    onPresentRequested: (purpose, multiple) => {
        lastPurpose = purpose
        lastMultiple = multiple
        presented += 1
        if (!holds)
            finish(answer)
    }
    function finish(urls) {
        picked(lastPurpose, urls)
        closed(lastPurpose)
    }
})";

// The visible items called `name` under `root`, in the visual tree's order.
QList<QQuickItem *> allShown(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    // The generic lambda takes itself as its first argument so that it can recurse. The walk is
    // depth first, parent before children, giving the visual tree's order.
    const auto visit = [&](auto &&self, QQuickItem *item) -> void {
        // A hidden item ends the walk down its branch, so nothing inside a hidden section is
        // found.
        if (!item->isVisible())
            return;
        if (item->objectName() == name)
            found.append(item);
        for (QQuickItem *next : item->childItems())
            self(self, next);
    };
    visit(visit, root);
    return found;
}

// Returns the first visible match, or null; many checks below treat null as not shown.
QQuickItem *shown(QQuickItem *root, const char *name)
{
    const QList<QQuickItem *> items = allShown(root, QString::fromLatin1(name));
    return items.isEmpty() ? nullptr : items.first();
}

QString textOf(QQuickItem *item)
{
    // A missing item yields an empty string, so a text check on it fails by comparison instead of
    // dereferencing null.
    return item ? item->property("text").toString() : QString();
}

QString textOf(QQuickItem *root, const char *name)
{
    return textOf(shown(root, name));
}

QStringList titlesOf(const QList<QQuickItem *> &items)
{
    QStringList titles;
    for (QQuickItem *item : items)
        titles.append(item->property("title").toString());
    return titles;
}

// Encodes a real PNG from a solid square, so the page's image elements can load it; different
// colours give different files.
QByteArray realPng(QColor colour, int side = 64)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// All cases share one backend and one signed-in environment built in initTestCase. What a case
// publishes stays in the backend, and libraryPickerStates counts on that.
class TestUploadView : public QObject
{
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;
    std::unique_ptr<AppEnvironment> m_environment;
    QTemporaryDir m_dir;

    // One upload page in its own harness window, with an optional answering picker; a case may
    // create several pages.
    struct Page {
        test::QmlHarness h;
        QObject *picker = nullptr;
        QQuickItem *root = nullptr;

        // Without `answering` the page keeps the app's picker, the platform's file dialog.
        Page(AppEnvironment &environment, QSize size, bool answering = true)
            : h(size)
        {
            QVariantMap properties{{QStringLiteral("environment"), QVariant::fromValue(&environment)}};
            if (answering) {
                // The picker is created before the page so that it can be passed among the initial
                // properties.
                picker = h.create(QString::fromLatin1(kPicker));
                properties.insert(QStringLiteral("filePicker"), QVariant::fromValue(picker));
            }
            root = h.createFile(QStringLiteral("Kestro/Upload/UploadView.qml"), properties);
        }

        UploadViewModel *form() const
        {
            // Reads the page's viewModel; null when it is not an UploadViewModel.
            return qobject_cast<UploadViewModel *>(root->property("viewModel").value<QObject *>());
        }
        void answer(const QList<QUrl> &urls) { picker->setProperty("answer", QVariant::fromValue(urls)); }
        void click(const char *name)
        {
            // On a miss, QVERIFY2 records the failure with the item's name and returns from this
            // helper.
            QQuickItem *item = shown(root, name);
            QVERIFY2(item, name);
            h.click(item);
        }
    };

    // 900 by 2300 unless a case asks for another size; keyboardAndNames picks a shorter window so
    // that the publish button starts out of view.
    std::unique_ptr<Page> page(QSize size = QSize(900, 2300))
    {
        return std::make_unique<Page>(*m_environment, size);
    }

    QUrl writeFile(const QString &name, const QByteArray &bytes)
    {
        // Rewrites the file in the temporary directory; a failed or short write ends the run
        // through qFatal.
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
        return QUrl::fromLocalFile(file.fileName());
    }

    QUrl writeAudio(const QString &name, const test::AudioTags &tags)
    {
        const QString path = m_dir.filePath(name);
        // Writes a WAV carrying the given tags, such as title, genre, album, lyrics and picture,
        // so the form's metadata reading has something to find.
        if (!test::writeTaggedWav(path, tags))
            qFatal("cannot write %s", qPrintable(name));
        return QUrl::fromLocalFile(path);
    }

    QJsonObject row(const QString &table, qint64 id)
    {
        // Finds the stored row by its id. With no match it returns an empty object, so every value
        // read from it is undefined.
        for (const QJsonValue &value : m_backend.tables().rows(table)) {
            if (value.toObject().value(QStringLiteral("id")).toInteger() == id)
                return value.toObject();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        localbackend::loadSampleData(m_backend);
        // Ten more of the demo's own tracks, older than the sample's six, for the picker's limit
        // and its search by genre.
        const QStringList genres{"lo fi", "Lo_Fi", "lo-fi", "Jazz", "Funk"};
        QJsonArray extra;
        for (int i = 1; i <= 10; ++i) {
            // i % 5 for i from 1 to 10 picks Lo_Fi, lo-fi, Jazz, Funk and lo fi, then the same
            // five again, so each spelling appears twice. The ids run from 901 to 910, and the
            // creation dates from the 11th to the 20th.
            extra.append(QJsonObject{{"id", 900 + i},
                                     {"creator_id", kDemoProfile},
                                     {"title", QStringLiteral("練習曲 %1").arg(i)},
                                     {"genre", genres.at(i % genres.size())},
                                     {"art", "linear-gradient(135deg,#6E8BFF,#B96EFF)"},
                                     {"duration_seconds", 60 + i},
                                     {"is_public", true},
                                     {"soft_hidden", false},
                                     {"created_at", QStringLiteral("2020-01-%1T00:00:00Z").arg(10 + i)}});
        }
        // The extra rows go in before the backend starts, and its base URL is read only after
        // start succeeds.
        m_backend.tables().insert(QStringLiteral("tracks"), extra);
        QVERIFY(m_backend.start());
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        // The backend's address and key are in the process environment before AppEnvironment is
        // built.
        m_environment = std::make_unique<AppEnvironment>();
        const auto [email, password] = localbackend::demoAccount(localbackend::sampleFixture());
        test::run(m_environment->authViewModel().signIn(email, password));
        QVERIFY(m_environment->authViewModel().profileID());
    }

    void cleanupTestCase()
    {
        // The session lives in the app's keychain entry; the next test that restores it must
        // find none.
        test::run(m_environment->authViewModel().signOut());
        m_environment.reset();
    }

    // Routes set by one case, such as the empty or slow track lists, are cleared before the next
    // case, so they affect only the case that set them.
    void init() { m_backend.clearRoutes(); }

    // From an empty form through a picked file (with embedded artwork, tags and lyrics), a
    // chosen cover and a refused attempt to a private publication; then the form is empty again,
    // a second attempt shows both banners, and the banner's button opens the track again.
    void trackFormFromPickToPublication()
    {
        auto p = page();
        QVERIFY(p->root);
        UploadViewModel *form = p->form();
        QVERIFY(form);
        QCOMPARE(textOf(p->root, "pageTitle"), QStringLiteral("アップロード"));
        // Exactly one modeTrack item is visible, titled with the track label, and it starts
        // selected while the album form stays hidden.
        QCOMPARE(titlesOf(allShown(p->root, QStringLiteral("modeTrack"))), QStringList{QStringLiteral("楽曲")});
        QVERIFY(shown(p->root, "modeTrack")->property("selected").toBool());
        QVERIFY(!shown(p->root, "albumForm"));
        QCOMPARE(textOf(p->root, "audioTitle"), QStringLiteral("オーディオファイルをドラッグ&ドロップ"));
        QCOMPARE(textOf(p->root, "audioSubtitle"), QStringLiteral("MP3 / WAV / FLAC ・ 最大200MB"));
        QCOMPARE(textOf(p->root, "coverName"), QStringLiteral("画像を選択"));
        QVERIFY(shown(p->root, "coverPlaceholder"));
        QVERIFY(shown(p->root, "noDetectedTags"));
        QVERIFY(!shown(p->root, "detectedBox"));
        // The empty form shows 34 catalogue chips.
        QCOMPARE(allShown(p->root, QStringLiteral("catalogueChip")).size(), 34);
        QCOMPARE(textOf(shown(p->root, "visibilityToggle"), "label"), QStringLiteral("公開"));
        QVERIFY(!shown(p->root, "successBanner"));
        QVERIFY(!shown(p->root, "errorBanner"));
        // The render waits until the content item has settled, so the saved image shows the
        // finished layout.
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_track_empty"));

        // The audio zone opens the picker for one file; the file fills the form.
        const QByteArray artwork = realPng(QColor(0x4A, 0xC8, 0x9B));
        p->answer({writeAudio(QStringLiteral("夜の散歩.wav"),
                              {.seconds = 59,
                               .title = QStringLiteral("夜の散歩"),
                               .genre = QStringLiteral("Lo-Fi; City Pop"),
                               .lyrics = {QStringLiteral("街の灯り\n遠くの音")},
                               .picture = artwork})});
        p->click("audioZone");
        // Purpose 0 is audio, one file from this zone; the cover card asks with purpose 1 and the
        // album image with purpose 2.
        QCOMPARE(p->picker->property("lastPurpose").toInt(), 0);
        QCOMPARE(p->picker->property("lastMultiple").toBool(), false);
        QVERIFY(!p->root->property("isAudioImporterPresented").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(textOf(p->root, "audioTitle"), QStringLiteral("夜の散歩.wav"), kWaitMs);
        // Metadata is read asynchronously, so fields are compared only once reading has finished.
        QTRY_VERIFY_WITH_TIMEOUT(!form->isReadingMeta(), kWaitMs);
        // The file's duration of 59 seconds is appended to the subtitle as 0:59.
        QCOMPARE(textOf(p->root, "audioSubtitle"), QStringLiteral("MP3 / WAV / FLAC ・ 最大200MB ・ 0:59"));
        QCOMPARE(textOf(p->root, "titleField"), QStringLiteral("夜の散歩"));
        // The genre tag Lo-Fi; City Pop splits at the semicolon into two lowercase hyphenated
        // tags, and both start selected.
        QCOMPARE(titlesOf(allShown(p->root, QStringLiteral("detectedChip"))), (QStringList{"#lo-fi", "#city-pop"}));
        for (QQuickItem *chip : allShown(p->root, QStringLiteral("detectedChip")))
            QVERIFY(chip->property("selected").toBool());
        const QStringList catalogue = titlesOf(allShown(p->root, QStringLiteral("catalogueChip")));
        // The detected lo-fi also appears among the catalogue chips, second after Synthwave.
        QCOMPARE(catalogue.at(0), QStringLiteral("Synthwave"));
        QCOMPARE(catalogue.at(1), QStringLiteral("#lo-fi"));
        QCOMPARE(textOf(shown(p->root, "lyricsEditor"), "editor"), QStringLiteral("街の灯り\n遠くの音"));
        // The embedded artwork is the cover until the user picks another.
        QVERIFY(textOf(p->root, "coverName").startsWith(QStringLiteral("kestro-cover-")));
        // The thumbnail loads asynchronously, hence the retrying check.
        QTRY_VERIFY(shown(p->root, "coverThumbnail")->property("loaded").toBool());
        QVERIFY(!shown(p->root, "coverPlaceholder"));

        // A picked image replaces the embedded artwork, and the card shows the picked file's name.
        p->answer({writeFile(QStringLiteral("jacket.png"), realPng(QColor(0xFF, 0x69, 0x52)))});
        p->click("coverCard");
        QCOMPARE(p->picker->property("lastPurpose").toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(p->root, "coverName"), QStringLiteral("jacket.png"), kWaitMs);
        QVERIFY(shown(p->root, "coverThumbnail")->property("loaded").toBool());

        // Without a creation origin the publication stops at its check.
        QSignalSpy published(p->root, SIGNAL(publishedTrack(double)));
        p->click("publishButton");
        // The refusal shows an error and emits nothing.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(p->root, "errorMessage"), QStringLiteral("制作区分を選択してください"), kWaitMs);
        QCOMPARE(published.size(), 0);
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_track_filled_error"));

        // A second click on the same origin keeps it chosen instead of clearing it.
        p->click("origin_human");
        QCOMPARE(form->creationOrigin(), std::optional<QString>(QStringLiteral("human")));
        p->click("origin_human");
        QCOMPARE(form->creationOrigin(), std::optional<QString>(QStringLiteral("human")));
        p->click("attestation");
        QVERIFY(form->attested());
        // The toggle flips the track to private, and its label follows.
        p->click("visibilityToggle");
        QVERIFY(!p->root->property("isPublic").toBool());
        QCOMPARE(textOf(shown(p->root, "visibilityToggle"), "label"), QStringLiteral("非公開"));

        p->click("publishButton");
        QTRY_COMPARE_WITH_TIMEOUT(published.size(), 1, kWaitMs);
        // The double is turned back into an integer ID to look up the stored row.
        const qint64 trackID = qint64(published.first().first().toDouble());
        const QJsonObject track = row(QStringLiteral("tracks"), trackID);
        QCOMPARE(track.value(QStringLiteral("title")).toString(), QStringLiteral("夜の散歩"));
        // toBool(true) makes a missing column read as true, so only a stored false passes.
        QCOMPARE(track.value(QStringLiteral("is_public")).toBool(true), false);
        QCOMPARE(track.value(QStringLiteral("creation_origin")).toString(), QStringLiteral("human"));
        // Tags are stored without the leading #, in the order they were detected.
        QCOMPARE(track.value(QStringLiteral("tags")).toArray(), (QJsonArray{"lo-fi", "city-pop"}));

        // The form is empty again; the banner offers the track and nothing of an album.
        QCOMPARE(textOf(p->root, "successMessage"), QStringLiteral("非公開で保存しました"));
        QVERIFY(shown(p->root, "openTrackButton"));
        QVERIFY(!shown(p->root, "openAlbumButton"));
        QVERIFY(!shown(p->root, "errorBanner"));
        // After publication the file, cover, title and attestation are cleared, while the private
        // choice stays as it was.
        QCOMPARE(textOf(p->root, "audioTitle"), QStringLiteral("オーディオファイルをドラッグ&ドロップ"));
        QCOMPARE(textOf(p->root, "audioSubtitle"), QStringLiteral("MP3 / WAV / FLAC ・ 最大200MB"));
        QCOMPARE(textOf(p->root, "coverName"), QStringLiteral("画像を選択"));
        QVERIFY(shown(p->root, "coverPlaceholder"));
        QCOMPARE(textOf(p->root, "titleField"), QString());
        QVERIFY(!form->attested());
        QVERIFY(!p->root->property("isPublic").toBool());
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_track_published"));

        // Publishing again finds no file: both banners, success first; nothing is opened.
        p->click("publishButton");
        // The second attempt finds no audio. The success banner stays above the error banner,
        // compared by scene position once layout has caught up.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(p->root, "errorMessage"), QStringLiteral("オーディオファイルを選択してください"),
                                  kWaitMs);
        QVERIFY(shown(p->root, "successBanner"));
        QTRY_VERIFY(shown(p->root, "successBanner")->mapToScene({}).y() < shown(p->root, "errorBanner")->mapToScene({}).y());
        // The failed attempt emitted nothing new.
        QCOMPARE(published.size(), 1);
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_track_both_banners"));

        // The banner's button emits publishedTrack again with the stored track's ID, so the spy's
        // second entry is not a new track.
        p->click("openTrackButton");
        QCOMPARE(published.size(), 2);
        QCOMPARE(published.at(1).first().toDouble(), double(trackID));

        // Leaving asks the owner and keeps what was typed.
        form->trackDraft()->setTitle(QStringLiteral("下書き"));
        // The draft is set directly on the model; cancel only reports to the page's owner and
        // leaves the draft as it is.
        QSignalSpy cancelled(p->root, SIGNAL(cancel()));
        p->click("cancelButton");
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(form->trackDraft()->title(), QStringLiteral("下書き"));

        // Switching the mode clears both banners.
        p->click("modeTrack");
        // Even clicking the mode that is already selected clears both banners.
        QVERIFY(!shown(p->root, "successBanner"));
        QVERIFY(!shown(p->root, "errorBanner"));
    }

    // The app's picker is the file dialog: audio files (several for an album) or one image; a
    // cancelled dialog closes the picker and changes nothing.
    // From the keyboard: the page's choices, chips and boxes are reached by Tab, pressed by
    // Return or Space and named by their labels; the ring shows for keyboard focus only; the
    // multi-line boxes hand Tab on instead of typing it; a control the keyboard reaches outside
    // the visible part scrolls into view.
    void keyboardAndNames()
    {
        // A window 900 high leaves the publish button below the visible part of the scroll view at
        // first.
        auto p = page(QSize(900, 900));
        UploadViewModel *form = p->form();
        // Gives the item focus with the tab reason, as the keyboard would, then sends the key to
        // the window, which delivers it to the focused item.
        const auto press = [&p](QQuickItem *item, Qt::Key key) {
            item->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&p->h.window, key);
        };

        QQuickItem *album = shown(p->root, "modeAlbum");
        QVERIFY(album->property("activeFocusOnTab").toBool());
        QCOMPARE(test::accessibleName(album), QStringLiteral("アルバム"));
        press(album, Qt::Key_Return);
        QCOMPARE(form->mode(), UploadViewModel::UploadMode::Album);
        // Keyboard activation shows the focus ring on the chosen mode.
        QVERIFY(shown(album, "focusRing"));
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_keyboard_mode"));
        // A click chooses without the ring.
        p->click("modeTrack");
        QCOMPARE(form->mode(), UploadViewModel::UploadMode::Track);
        QVERIFY(!shown(shown(p->root, "modeTrack"), "focusRing"));

        QQuickItem *jazz = nullptr;
        // The chip is found by its accessible name, the same label a screen reader gets.
        for (QQuickItem *chip : allShown(p->root, QStringLiteral("catalogueChip"))) {
            if (test::accessibleName(chip) == QStringLiteral("Jazz"))
                jazz = chip;
        }
        QVERIFY(jazz);
        // Space chooses the catalogue tag, stored lowercase as jazz; Enter on the same chip takes
        // it off again.
        press(jazz, Qt::Key_Space);
        QCOMPARE(form->tagChoice()->tags(), QStringList{QStringLiteral("jazz")});
        press(jazz, Qt::Key_Enter);
        QVERIFY(form->tagChoice()->tags().isEmpty());

        QQuickItem *attestation = shown(p->root, "attestation");
        QCOMPARE(test::accessibleName(attestation), QStringLiteral("制作区分の申告内容は正確であり、虚偽がないことを確認します"));
        // Return ticks the attestation box.
        press(attestation, Qt::Key_Return);
        QVERIFY(form->attested());
        QCOMPARE(test::accessibleName(shown(p->root, "audioZone")), QStringLiteral("オーディオファイルを選択"));
        QCOMPARE(test::accessibleName(shown(p->root, "coverCard")), QStringLiteral("カバー画像を選択"));

        QQuickItem *description = shown(shown(p->root, "descriptionEditor"), "editor");
        QCOMPARE(test::accessibleName(description), QStringLiteral("説明"));
        // Tab moves focus out of the multi-line box and leaves its text empty.
        press(description, Qt::Key_Tab);
        QVERIFY(!description->hasActiveFocus());
        QCOMPARE(form->trackDraft()->description(), QString());

        QQuickItem *scroll = shown(p->root, "uploadScroll");
        QQuickItem *publish = shown(p->root, "publishButton");
        // Maps the item's rectangle into the scroll view's coordinates. The item is in view when
        // its top is at or below zero and its bottom is within the view's height.
        const auto inView = [&](QQuickItem *item) {
            const QRectF at = item->mapRectToItem(scroll, QRectF(0, 0, item->width(), item->height()));
            return at.top() >= 0 && at.bottom() <= scroll->height();
        };
        QVERIFY(!inView(publish));
        // Focus gained with the tab reason scrolls the button into view, and scrolling can take
        // several frames, hence the retry. The album choice, now above the view, comes back when
        // reached with backtab.
        publish->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(inView(publish));
        QVERIFY(!inView(album));
        album->forceActiveFocus(Qt::BacktabFocusReason);
        QTRY_VERIFY(inView(album));
    }

    void fileDialogInTheApp()
    {
        // With no answering picker, the page's own file dialog, found by its object name, is what
        // opens.
        Page p(*m_environment, QSize(1100, 800), false);
        QObject *dialog = p.root->findChild<QObject *>(QStringLiteral("fileDialog"));
        QVERIFY(dialog);
        const auto mode = [&] { return dialog->property("fileMode").toInt(); };   // 0 one file, 1 several

        p.click("audioZone");
        QTRY_VERIFY(dialog->property("visible").toBool());
        QVERIFY(p.root->property("isAudioImporterPresented").toBool());
        // The audio zone asks for one file, with a single name filter that lists all four audio
        // patterns.
        QCOMPARE(mode(), 0);
        const QStringList audioFilters = dialog->property("nameFilters").toStringList();
        QCOMPARE(audioFilters.size(), 1);
        for (const char *pattern : {"*.mp3", "*.wav", "*.m4a", "*.flac"})
            QVERIFY(audioFilters.first().contains(QLatin1String(pattern)));
        KESTRO_WAIT_SETTLED(p.h.window.contentItem(), kWaitMs);
        p.h.save(kArea, QStringLiteral("upload_file_dialog"));
        // Rejecting the dialog lowers the importer flag, hides the dialog and leaves the audio
        // zone empty.
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!p.root->property("isAudioImporterPresented").toBool());
        QVERIFY(!dialog->property("visible").toBool());
        QCOMPARE(textOf(p.root, "audioTitle"), QStringLiteral("オーディオファイルをドラッグ&ドロップ"));

        // The cover card opens the same dialog for one file, with an image filter.
        p.click("coverCard");
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(mode(), 0);
        QVERIFY(dialog->property("nameFilters").toStringList().first().contains(QLatin1String("*.png")));
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!p.root->property("isCoverImporterPresented").toBool());

        // In album mode the add box asks for several files.
        p.click("modeAlbum");
        p.click("addFilesBox");
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(mode(), 1);
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!p.root->property("isAudioImporterPresented").toBool());
    }

    // The lyrics editor marks typed lyrics as the user's; spaces only say there are none.
    void lyricsEditorSetsTheSource()
    {
        auto p = page(QSize(900, 1800));
        UploadViewModel *form = p->form();
        QQuickItem *editor = shown(shown(p->root, "lyricsEditor"), "editor");
        QVERIFY(editor);
        QVERIFY(shown(shown(p->root, "lyricsEditor"), "placeholder"));
        // Clicking the editor gives it focus, so the typed text reaches it.
        p->h.click(editor);
        p->h.type(QStringLiteral("  "));
        // Two spaces are kept as typed and mark the lyrics as edited, but count as no lyrics, so
        // the source reads none.
        QCOMPARE(form->trackDraft()->lyricsText(), QStringLiteral("  "));
        QVERIFY(form->trackDraft()->lyricsDirty());
        QCOMPARE(form->trackDraft()->lyricsSource(), QStringLiteral("none"));
        // A text of spaces hides the placeholder.
        QVERIFY(!shown(shown(p->root, "lyricsEditor"), "placeholder"));
        // Appending letters turns the text into real lyrics, so the source turns to manual.
        p->h.type(QStringLiteral("la"));
        QCOMPARE(form->trackDraft()->lyricsSource(), QStringLiteral("manual"));
    }

    // A tag of the user's own that no chip offers is shown as a chip that takes it off again;
    // "追加" always empties and closes the field, also when it adds nothing.
    void customTagChip()
    {
        auto p = page(QSize(900, 1800));
        UploadViewModel *form = p->form();
        // Opening the field hides the button that opens it.
        p->click("showCustomTagButton");
        QVERIFY(!shown(p->root, "showCustomTagButton"));
        p->click("customTagField");
        p->h.type(QStringLiteral("k-pop"));
        // The typed text lives in the page's customTagDraft until it is added.
        QCOMPARE(p->root->property("customTagDraft").toString(), QStringLiteral("k-pop"));
        p->click("addCustomTagButton");
        // The tag is stored as typed, and the tag choice counts as touched.
        QCOMPARE(form->tagChoice()->tags(), QStringList{QStringLiteral("k-pop")});
        QVERIFY(form->tagChoice()->touched());
        QCOMPARE(p->root->property("customTagDraft").toString(), QString());
        QVERIFY(!shown(p->root, "customTagField"));
        // The added tag gets its own chip, titled with a #, already selected.
        QCOMPARE(titlesOf(allShown(p->root, QStringLiteral("customChip"))), QStringList{QStringLiteral("#k-pop")});
        QVERIFY(shown(p->root, "customChip")->property("selected").toBool());

        // A catalogue tag is chosen by its chip and shown by it, not as a chip of its own.
        QQuickItem *jazz = nullptr;
        for (QQuickItem *chip : allShown(p->root, QStringLiteral("catalogueChip"))) {
            if (chip->property("title").toString() == QStringLiteral("Jazz"))
                jazz = chip;
        }
        QVERIFY(jazz);
        p->h.click(jazz);
        // Choosing the catalogue chip adds no second custom chip.
        QVERIFY(jazz->property("selected").toBool());
        QCOMPARE(allShown(p->root, QStringLiteral("customChip")).size(), 1);
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_custom_tag"));

        // Clicking the custom chip removes its tag and the chip with it, leaving only jazz.
        p->click("customChip");
        QCOMPARE(form->tagChoice()->tags(), QStringList{QStringLiteral("jazz")});
        QVERIFY(!shown(p->root, "customChip"));

        // Nothing typed: nothing added, and the field closes.
        p->click("showCustomTagButton");
        // An empty field adds nothing and still closes, bringing the opening button back.
        p->click("addCustomTagButton");
        QCOMPARE(form->tagChoice()->tags(), QStringList{QStringLiteral("jazz")});
        QVERIFY(shown(p->root, "showCustomTagButton"));
    }

    // The library picker's line follows the form: candidates (at most eight, newest first), no
    // match, all added; and a creator without tracks.
    void libraryPickerStates()
    {
        auto p = page(QSize(900, 2300));
        UploadViewModel *form = p->form();
        // Album mode replaces the track form with the album form and starts the picker's load.
        p->click("modeAlbum");
        QVERIFY(shown(p->root, "albumForm"));
        QVERIFY(!shown(p->root, "trackForm"));
        // The sample's six, this test's ten, and whatever the other cases published.
        QTRY_VERIFY_WITH_TIMEOUT(form->libraryPicker()->tracks().size() >= 16 && !form->libraryPicker()->isLoading(),
                                 kWaitMs);
        // At most eight candidates show, in the picker's order, each with its title and genre; the
        // state line stays hidden while there are candidates.
        QList<QQuickItem *> candidates = allShown(p->root, QStringLiteral("libraryCandidate"));
        QCOMPARE(candidates.size(), 8);
        QVERIFY(!shown(p->root, "libraryState"));
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(textOf(candidates.at(i), "candidateTitle"), form->libraryPicker()->tracks().at(i).title);
            QCOMPARE(textOf(candidates.at(i), "candidateGenre"), form->libraryPicker()->tracks().at(i).genre);
        }

        p->click("librarySearchField");
        // Typing into the search field sets the picker's query; with no match, the state line
        // replaces the candidates.
        p->h.type(QStringLiteral("zzz"));
        QCOMPARE(form->libraryPicker()->query(), QStringLiteral("zzz"));
        QCOMPARE(textOf(p->root, "libraryState"), QStringLiteral("一致する曲がありません"));
        QVERIFY(!shown(p->root, "libraryCandidate"));
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_album_library_no_match"));

        // A hyphenated search finds genres written with spaces and underscores.
        form->libraryPicker()->setQuery(QStringLiteral("lo-fi"));
        // Matching ignores case and treats hyphens, spaces and underscores alike, so lo-fi finds
        // four spellings. Lo-fi comes from rows other than the ten added in initTestCase.
        QStringList genres;
        for (QQuickItem *candidate : allShown(p->root, QStringLiteral("libraryCandidate")))
            genres.append(textOf(candidate, "candidateGenre"));
        genres.removeDuplicates();
        genres.sort();
        QCOMPARE(genres, (QStringList{"Lo-fi", "Lo_Fi", "lo fi", "lo-fi"}));
        // An empty query brings the full list back.
        form->libraryPicker()->setQuery(QString());

        // An added track leaves the list and the ninth comes into view.
        const QString ninth = form->libraryPicker()->availableTracks().at(8).title;
        // The ninth available title is read before the first candidate is added. Afterwards the
        // list moves up by one, and that title is the last of the eight shown.
        p->h.click(shown(allShown(p->root, QStringLiteral("libraryCandidate")).first(), "addCandidateButton"));
        candidates = allShown(p->root, QStringLiteral("libraryCandidate"));
        QCOMPARE(candidates.size(), 8);
        QCOMPARE(textOf(candidates.last(), "candidateTitle"), ninth);
        // The added candidate becomes the album's only row.
        QCOMPARE(allShown(p->root, QStringLiteral("albumTrackRow")).size(), 1);

        // Adding every loaded track to the draft leaves nothing to offer, and the state line says
        // all have been added.
        for (const Track &track : QList<Track>(form->libraryPicker()->tracks()))
            form->albumDraft()->addLibraryTrack(track);
        QCOMPARE(textOf(p->root, "libraryState"), QStringLiteral("選択できる曲はすべて追加済みです"));
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_album_library_all_added"));
        // A query of spaces alone counts as a search with no match, not as an empty query.
        form->libraryPicker()->setQuery(QStringLiteral("   "));
        QCOMPARE(textOf(p->root, "libraryState"), QStringLiteral("一致する曲がありません"));

        // Another creator's page with no tracks of their own.
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), Reply::json(QJsonArray{}));
        // The track list route now returns an empty array, so a new page's picker has nothing to
        // show; init clears the route before the next case.
        auto empty = page(QSize(900, 1200));
        empty->click("modeAlbum");
        QTRY_COMPARE_WITH_TIMEOUT(textOf(empty->root, "libraryState"), QStringLiteral("アップロード済みの曲がありません"),
                                  kWaitMs);
        KESTRO_WAIT_SETTLED(empty->h.window.contentItem(), kWaitMs);
        empty->h.save(kArea, QStringLiteral("upload_album_library_empty"));
    }

    // While files are read the zones say so and the publish buttons only spin; while the library
    // loads, its line says so. (A held pool also holds the window's painting: nothing is clicked
    // or drawn meanwhile.)
    void busyStates()
    {
        auto p = page(QSize(900, 1500));
        UploadViewModel *form = p->form();
        const QString name = QStringLiteral("読み込み中.wav");
        // A one-second tagged file, read first into the track form and then into the album.
        const QUrl file = writeAudio(name, {.seconds = 1, .title = QStringLiteral("読み込み中")});
        {
            // While the held pool lives, the reading started inside it cannot finish, so the busy
            // state can be checked without waiting; the pool ends at the closing brace.
            test::HeldPool pool;
            // detach starts the task without awaiting it.
            detach(form->loadAudioFile(file, name));
            QVERIFY(form->isReadingMeta());
            QCOMPARE(textOf(p->root, "audioTitle"), QStringLiteral("メタデータを読み取り中..."));
            QQuickItem *publish = shown(p->root, "publishButton");
            // A busy publish button is disabled and shows its spinner in place of its title.
            QVERIFY(publish->property("isBusy").toBool());
            QVERIFY(!publish->isEnabled());
            QVERIFY(shown(publish, "busySpinner"));
            QVERIFY(!shown(publish, "title"));
        }
        // Once the pool is released, the read finishes and the file's name returns to the audio
        // zone.
        QTRY_VERIFY_WITH_TIMEOUT(!form->isReadingMeta(), kWaitMs);
        QCOMPARE(textOf(p->root, "audioTitle"), name);
        QVERIFY(!shown(p->root, "publishButton")->property("isBusy").toBool());

        // An empty track list answered after 1.5 seconds keeps the library loading long enough for
        // its loading line to appear.
        Reply slow = Reply::json(QJsonArray{});
        slow.delayMs = 1500;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), slow);
        p->click("modeAlbum");
        QTRY_COMPARE_WITH_TIMEOUT(textOf(p->root, "libraryState"), QStringLiteral("ライブラリを読み込み中…"), kWaitMs);
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_album_library_loading"));
        {
            test::HeldPool pool;
            // Adding the same file to the album puts the add box and the album's publish button
            // into their busy state.
            detach(form->addAlbumFiles({PickedFileCopy{file, name}}));
            QCOMPARE(textOf(p->root, "addFilesTitle"), QStringLiteral("メタデータを読み取り中..."));
            QVERIFY(shown(p->root, "publishAlbumButton")->property("isBusy").toBool());
        }
        // After release, the file becomes the album's one row, and the slow empty reply finally
        // turns the state line to no uploaded tracks.
        QTRY_COMPARE_WITH_TIMEOUT(allShown(p->root, QStringLiteral("albumTrackRow")).size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(p->root, "libraryState"), QStringLiteral("アップロード済みの曲がありません"),
                                  kWaitMs);
        QCOMPARE(textOf(p->root, "addFilesTitle"), QStringLiteral("オーディオファイルを追加"));
    }

    // An album from two picked files (one with artwork) and a library track, a genre chosen in a
    // row, a row removed, generated covers, the artwork's cover image, then the publication.
    void albumFromFilesAndLibrary()
    {
        auto p = page(QSize(900, 2600));
        UploadViewModel *form = p->form();
        p->click("modeAlbum");
        // The library must have loaded before any candidate is clicked.
        QTRY_VERIFY_WITH_TIMEOUT(!form->libraryPicker()->tracks().isEmpty() && !form->libraryPicker()->isLoading(),
                                 kWaitMs);
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_album_empty"));

        // Two files are answered at once. The first carries an album title, a genre and artwork;
        // the second only a title, a genre and 65 seconds.
        p->answer({writeAudio(QStringLiteral("01 夜景.wav"), {.seconds = 3,
                                                             .title = QStringLiteral("夜景"),
                                                             .album = QStringLiteral("夜景集"),
                                                             .genre = QStringLiteral("Jazz"),
                                                             .picture = realPng(QColor(0x6E, 0x8B, 0xFF))}),
                   writeAudio(QStringLiteral("02 朝.wav"), {.seconds = 65, .title = QStringLiteral("朝"),
                                                           .genre = QStringLiteral("Funk")})});
        p->click("addFilesBox");
        QCOMPARE(p->picker->property("lastPurpose").toInt(), 0);
        // The add box asks for audio with several files allowed.
        QVERIFY(p->picker->property("lastMultiple").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(allShown(p->root, QStringLiteral("albumTrackRow")).size(), 2, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!form->isReadingMeta(), kWaitMs);
        QCOMPARE(textOf(p->root, "addFilesTitle"), QStringLiteral("オーディオファイルを追加"));
        // The album title comes from the first file's album tag.
        QCOMPARE(textOf(p->root, "albumTitleField"), QStringLiteral("夜景集"));
        // The artwork became the album's cover image.
        QCOMPARE(form->albumCover()->mode(), UploadAlbumCover::Mode::Upload);
        // The embedded artwork switched the cover to upload mode, under its generated file name.
        QVERIFY(shown(p->root, "albumImageBox"));
        QVERIFY(textOf(p->root, "albumCoverName").startsWith(QStringLiteral("kestro-cover-")));

        // The newest available track is the first candidate; adding it makes the third row.
        const QString newest = form->libraryPicker()->availableTracks().first().title;
        p->h.click(shown(allShown(p->root, QStringLiteral("libraryCandidate")).first(), "addCandidateButton"));
        QList<QQuickItem *> rows = allShown(p->root, QStringLiteral("albumTrackRow"));
        QCOMPARE(rows.size(), 3);
        QStringList numbers, durations, titles;
        for (QQuickItem *row : rows) {
            numbers.append(textOf(row, "position"));
            durations.append(textOf(row, "entryDuration"));
            titles.append(textOf(row, "entryTitle"));
        }
        // Rows are numbered from 1. The two files' durations read 0:03 and 1:05; the library row's
        // duration is not compared.
        QCOMPARE(numbers, (QStringList{"1", "2", "3"}));
        QCOMPARE(titles, (QStringList{"夜景", "朝", newest}));
        QCOMPARE(durations.mid(0, 2), (QStringList{"0:03", "1:05"}));
        // Only the library row carries the library badge and the track's art.
        QVERIFY(!shown(rows.at(0), "libraryBadge"));
        QVERIFY(!shown(rows.at(0), "entryArt"));
        QVERIFY(shown(rows.at(2), "libraryBadge"));
        QVERIFY(shown(rows.at(2), "entryArt"));
        // The first file's genre, Jazz, shows in its row's menu as #jazz.
        QCOMPARE(textOf(shown(rows.at(0), "entryGenre"), "menuText"), QStringLiteral("#jazz"));

        // A genre chosen in a row becomes that entry's first tag.
        QQuickItem *menu = shown(rows.at(1), "entryGenre");
        // The menu is driven through its activated signal with the index of house in the options
        // list, as a user's choice would send it.
        const int house = form->albumDraft()->entryGenreOptions().indexOf(QStringLiteral("house"));
        QVERIFY(house >= 0);
        QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, house));
        // The chosen genre becomes the second entry's first tag.
        QCOMPARE(form->albumDraft()->entries().at(1).tags().first(), QStringLiteral("house"));
        QCOMPARE(textOf(menu, "menuText"), QStringLiteral("#house"));

        // Removing a row closes up the numbers.
        p->h.click(shown(rows.at(1), "removeEntryButton"));
        // With the second row gone, the library track moves up to position 2.
        rows = allShown(p->root, QStringLiteral("albumTrackRow"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(textOf(rows.at(1), "position"), QStringLiteral("2"));
        QCOMPARE(textOf(rows.at(1), "entryTitle"), newest);

        // Generated covers: four tiles, none chosen until clicked.
        p->click("coverModeAi");
        QVERIFY(shown(p->root, "generateHint"));
        // Without a prompt, generation produces nothing.
        p->click("generateButton");
        QVERIFY(form->albumCover()->aiCovers().isEmpty());
        p->click("promptField");
        p->h.type(QStringLiteral("neon city"));
        p->click("generateButton");
        // With a prompt, four tiles appear and the button takes its regenerate title. No tile is
        // chosen, shown as -1, until one is clicked.
        QList<QQuickItem *> tiles = allShown(p->root, QStringLiteral("coverTile"));
        QCOMPARE(tiles.size(), 4);
        QCOMPARE(textOf(shown(p->root, "generateButton"), "title"), QStringLiteral("再生成"));
        QCOMPARE(form->albumCover()->selected(), -1);
        p->h.click(tiles.at(2));
        QCOMPARE(form->albumCover()->selected(), 2);
        // The chosen tile's outline lies over its art; the others show none.
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        // The window is grabbed after settling. edgeOf samples one pixel in from a tile's left
        // edge at half its height.
        const QImage shot = p->h.grab();
        const auto edgeOf = [&](QQuickItem *tile) {
            return shot.pixelColor(tile->mapToScene(QPointF(1, tile->height() / 2)).toPoint()).rgb();
        };
        // The chosen tile's edge pixel has the outline colour; an unchosen tile's does not.
        QCOMPARE(edgeOf(tiles.at(2)), QColor(0xFF, 0x69, 0x52).rgb());
        QVERIFY(edgeOf(tiles.at(0)) != QColor(0xFF, 0x69, 0x52).rgb());
        p->h.save(kArea, QStringLiteral("upload_album_generated"));

        // Back to the image: the artwork is still there; a picked image takes its place.
        p->click("coverModeUpload");
        // Switching back to upload mode keeps the artwork's cover name until a picked image
        // replaces it, here asked for with purpose 2.
        QVERIFY(textOf(p->root, "albumCoverName").startsWith(QStringLiteral("kestro-cover-")));
        p->answer({writeFile(QStringLiteral("album.png"), realPng(QColor(0xB9, 0x6E, 0xFF)))});
        p->click("albumImageBox");
        QCOMPARE(p->picker->property("lastPurpose").toInt(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(p->root, "albumCoverName"), QStringLiteral("album.png"), kWaitMs);

        // The hybrid origin and the attestation complete the choices the album needs.
        p->click("origin_hybrid");
        p->click("attestation");
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_album_filled"));

        QSignalSpy published(p->root, SIGNAL(publishedAlbum(double)));
        p->click("publishAlbumButton");
        QTRY_COMPARE_WITH_TIMEOUT(published.size(), 1, kWaitMs);
        const qint64 albumID = qint64(published.first().first().toDouble());
        const QJsonObject album = row(QStringLiteral("albums"), albumID);
        QCOMPARE(album.value(QStringLiteral("title")).toString(), QStringLiteral("夜景集"));
        // The album is stored public, a default this case never changes, and its cover art path
        // lies under /covers/.
        QCOMPARE(album.value(QStringLiteral("is_public")).toBool(), true);
        QVERIFY(album.value(QStringLiteral("cover_art")).toString().contains(QStringLiteral("/covers/")));
        int links = 0;
        // Each link row whose album_id matches adds one, as the comparison's true converts to 1;
        // the two remaining rows make two links.
        for (const QJsonValue &link : m_backend.tables().rows(QStringLiteral("album_tracks")))
            links += link.toObject().value(QStringLiteral("album_id")).toInteger() == albumID;
        QCOMPARE(links, 2);

        // After publication the banner offers only the album, and the rows and title are cleared.
        QCOMPARE(textOf(p->root, "successMessage"), QStringLiteral("アルバムを公開しました!"));
        QVERIFY(shown(p->root, "openAlbumButton"));
        QVERIFY(!shown(p->root, "openTrackButton"));
        QVERIFY(!shown(p->root, "albumTrackRow"));
        QCOMPARE(textOf(p->root, "albumTitleField"), QString());
        KESTRO_WAIT_SETTLED(p->h.window.contentItem(), kWaitMs);
        p->h.save(kArea, QStringLiteral("upload_album_published"));

        // The banner's button emits publishedAlbum again with the same ID.
        p->click("openAlbumButton");
        QCOMPARE(published.size(), 2);
        QCOMPARE(published.at(1).first().toDouble(), double(albumID));

        // Right after, the emptied form fails its title check.
        p->click("publishAlbumButton");
        // The emptied form fails first on its missing title, and nothing is emitted.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(p->root, "errorMessage"), QStringLiteral("アルバムタイトルを入力してください"),
                                  kWaitMs);
        QCOMPARE(published.size(), 2);
    }
};

KESTRO_APP_TEST_MAIN(TestUploadView)
#include "tst_uploadview.moc"
