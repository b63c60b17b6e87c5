// Every button, chip, tab, toggle, tile, row and field of the design system from the keyboard:
// Tab reaches it, the focus ring shows for that focus and never for a click, Return and Space
// press it, and it carries its accessible name. One table of components; the ring is rendered
// for a button, a row and a field.

#include "support/QmlHarness.h"

#include <QGuiApplication>
#include <QQmlExpression>
#include <QTest>

using kestro::test::child;

// Drives each design control through the keyboard inside a QmlHarness window. It checks tab focus,
// focus-ring visibility, activation and accessible name.
class KeyboardTest : public QObject
{
    Q_OBJECT

private slots:
    void componentsWorkFromTheKeyboard_data();
    void componentsWorkFromTheKeyboard();
    void keyboardFocusScrollsIntoView();
};

// Each component string opens an item but leaves its brace open; the test adds the objectName and
// the handler and closes it. The handler increments root.presses, so the count shows how many
// times the control fired.
void KeyboardTest::componentsWorkFromTheKeyboard_data()
{
    QTest::addColumn<QString>("component");  // the component under test, with its properties
    QTest::addColumn<QString>("handler");    // the handler its press runs
    QTest::addColumn<QString>("focusName");  // the item that takes the focus inside it
    QTest::addColumn<QString>("name");       // its accessible name
    QTest::addColumn<bool>("presses");       // Return and Space press it
    QTest::addColumn<QString>("render");     // the file the focused look is saved as, if any

    // Buttons and tiles report a press through onClicked and rows through onTapped. The toggle,
    // tabs and feed card use their own signals, given per row.
    const QString clicked = QStringLiteral("onClicked: root.presses++");
    const QString tapped = QStringLiteral("onTapped: root.presses++");
    QTest::newRow("primary button") << QStringLiteral("KestroPrimaryButton { title: \"保存\"; iconName: \"plus\"") << clicked
                                    << QString() << QStringLiteral("保存") << true << QStringLiteral("focus_ring_button");
    QTest::newRow("secondary button") << QStringLiteral("KestroSecondaryButton { title: \"キャンセル\"") << clicked << QString()
                                      << QStringLiteral("キャンセル") << true << QString();
    QTest::newRow("chip") << QStringLiteral("KestroChip { title: \"ローファイ\"; selected: true") << clicked << QString()
                          << QStringLiteral("ローファイ") << true << QString();
    QTest::newRow("icon button, help text") << QStringLiteral("KestroIconButton { iconName: \"pencil\"; helpText: \"編集\"")
                                            << clicked << QString() << QStringLiteral("編集") << true << QString();
    QTest::newRow("icon button, label") << QStringLiteral("KestroIconButton { iconName: \"trash\"; accessibleLabel: \"削除\"")
                                        << clicked << QString() << QStringLiteral("削除") << true << QString();
    // No title is set here; the expected name comes from the component itself given its isPlaying
    // state.
    QTest::newRow("play button") << QStringLiteral("KestroPlayButton { isPlaying: true") << clicked << QString()
                                 << QStringLiteral("一時停止") << true << QString();
    QTest::newRow("visibility toggle") << QStringLiteral("KestroVisibilityToggle { isPublic: true")
                                       << QStringLiteral("onChangeRequested: root.presses++") << QString()
                                       << QStringLiteral("公開") << true << QString();
    // The pill tabs take focus on an inner item named tab0, so focusName points the checks at it
    // rather than at the tab bar.
    QTest::newRow("pill tab") << QStringLiteral("KestroPillTabs { titles: [\"新着\", \"トレンド\"]; selection: 0")
                              << QStringLiteral("onSelect: root.presses++") << QStringLiteral("tab0") << QStringLiteral("新着")
                              << true << QString();
    // Tiles and rows form their name by joining title and subtitle, or track title and creator,
    // with an ideographic comma.
    QTest::newRow("tile") << QStringLiteral("KestroTile { width: 120; title: \"夜のドライブ\"; subtitle: \"Kestro デモ\"") << clicked
                          << QString() << QStringLiteral("夜のドライブ、Kestro デモ") << true << QString();
    QTest::newRow("playlist row") << QStringLiteral("KestroPlaylistRow { width: 320; title: \"集中タイム\"; subtitle: \"12曲\"")
                                  << tapped << QString() << QStringLiteral("集中タイム、12曲") << true
                                  << QStringLiteral("focus_ring_row");
    QTest::newRow("track row") << QStringLiteral("KestroTrackRow { width: 360; track: ({ title: \"朝焼けのテーマ\", "
                                                 "creatorName: \"水城 ハル\", genre: \"Ambient\" })")
                               << tapped << QString() << QStringLiteral("朝焼けのテーマ、水城 ハル") << true << QString();
    QTest::newRow("creator row") << QStringLiteral("KestroCreatorRow { width: 360; creator: ({ displayName: \"Sora\", "
                                                   "subtitle: \"フォロワー 12\" })")
                                 << tapped << QString() << QStringLiteral("Sora、フォロワー 12") << true << QString();
    QTest::newRow("feed card") << QStringLiteral("KestroFeedCard { width: 420; track: ({ title: \"Tokyo Rain\", "
                                                 "creatorName: \"ネオン通り\" })")
                               << QStringLiteral("onOpen: root.presses++") << QString()
                               << QStringLiteral("Tokyo Rain、ネオン通り") << true << QString();
    QTest::newRow("plain button") << QStringLiteral("KestroPlainButton { width: 42; height: 42; helpText: \"ホーム\"") << clicked
                                  << QString() << QStringLiteral("ホーム") << true << QString();
    // A text field has no press, so typing is checked instead, and this row renders the focused
    // field.
    QTest::newRow("text field") << QStringLiteral("KestroTextField { width: 260; placeholder: \"タイトル\"") << QString()
                                << QString() << QStringLiteral("タイトル") << false << QStringLiteral("focus_ring_field");
}

void KeyboardTest::componentsWorkFromTheKeyboard()
{
    QFETCH(QString, component);
    QFETCH(QString, handler);
    QFETCH(QString, focusName);
    QFETCH(QString, name);
    QFETCH(bool, presses);
    QFETCH(QString, render);

    // The template's %1 is the opening of the component and %2 its handler. A secondary button
    // named before comes first so that Tab from it lands on the target.
    kestro::test::QmlHarness h(QSize(520, 200));
    QQuickItem *root = h.create(QStringLiteral("Rectangle {\n"
                                               "    id: root\n"
                                               "    property int presses: 0\n"
                                               "    color: KestroTokens.background\n"
                                               "    Column {\n"
                                               "        x: 24; y: 24; spacing: 16\n"
                                               "        KestroSecondaryButton { objectName: \"before\"; title: \"前\" }\n"
                                               "        %1\n"
                                               "            objectName: \"target\"\n"
                                               "            %2\n"
                                               "        }\n"
                                               "    }\n"
                                               "}\n")
                                    .arg(component, handler),
                                520, 200);
    QVERIFY(root);
    QQuickItem *target = child(root, "target");
    QVERIFY(target);
    // With no focusName the target itself takes focus; otherwise the named child inside it does.
    // Every such item must own a child named focusRing.
    QQuickItem *focusItem = focusName.isEmpty() ? target : child(target, qPrintable(focusName));
    QVERIFY(focusItem);
    QQuickItem *ring = child(focusItem, "focusRing");
    QVERIFY(ring);

    QVERIFY(focusItem->activeFocusOnTab());
    // Accessible.name is an attached property, so it is read by evaluating it as a QML expression
    // in the item's own context.
    QQmlExpression nameOf(qmlContext(focusItem), focusItem, QStringLiteral("Accessible.name"));
    QCOMPARE(nameOf.evaluate().toString(), name);

    // A click presses it and shows no ring (a field takes the focus from a click, without the ring).
    h.click(focusItem);
    // A click counts as one press for pressing controls and none for the field.
    QCOMPARE(root->property("presses").toInt(), presses ? 1 : 0);
    QVERIFY(!ring->isVisible());
    // Pressing controls must not keep active focus after a click. The field does take focus from a
    // click, but its ring still stays hidden.
    if (presses)
        QVERIFY(!focusItem->hasActiveFocus());

    // Tab from the control before it brings the focus and the ring.
    child(root, "before")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&h.window, Qt::Key_Tab);
    // QTRY_VERIFY polls until the focus change has been processed.
    QTRY_VERIFY(focusItem->hasActiveFocus());
    QVERIFY(ring->isVisible());
    // Only rows with a render name save the focused look, under the ui_design artefacts.
    if (!render.isEmpty())
        h.save(QStringLiteral("ui_design"), render);

    if (presses) {
        // The counts run on from the click: Return brings the total to 2 and Space to 3.
        QTest::keyClick(&h.window, Qt::Key_Return);
        QCOMPARE(root->property("presses").toInt(), 2);
        QTest::keyClick(&h.window, Qt::Key_Space);
        QCOMPARE(root->property("presses").toInt(), 3);
    } else {
        // The field held no text, so one A key leaves its text as a lowercase a.
        QTest::keyClick(&h.window, Qt::Key_A);
        QCOMPARE(focusItem->property("text").toString(), QStringLiteral("a"));
    }
}

// Tab to a control out of view scrolls the flickable around it just far enough to show it.
void KeyboardTest::keyboardFocusScrollsIntoView()
{
    // Twelve buttons sit 20 apart in a 200-high flickable. The later check that contentY > 0 shows
    // that reaching button8 had to scroll.
    kestro::test::QmlHarness h(QSize(320, 200));
    QQuickItem *root = h.create(QStringLiteral("Flickable {\n"
                                               "    id: flick\n"
                                               "    width: 320; height: 200\n"
                                               "    contentWidth: width\n"
                                               "    contentHeight: column.height\n"
                                               "    Column {\n"
                                               "        id: column\n"
                                               "        x: 20; spacing: 20\n"
                                               "        Repeater {\n"
                                               "            model: 12\n"
                                               "            KestroSecondaryButton {\n"
                                               "                required property int index\n"
                                               "                objectName: \"button\" + index\n"
                                               "                title: \"ボタン \" + index\n"
                                               "            }\n"
                                               "        }\n"
                                               "    }\n"
                                               "}\n"),
                                320, 200);
    QVERIFY(root);
    // Starting from a keyboard focus on button0 at contentY 0, eight Tabs walk to button8.
    child(root, "button0")->forceActiveFocus(Qt::TabFocusReason);
    QCOMPARE(root->property("contentY").toDouble(), 0.0);
    for (int i = 1; i <= 8; ++i)
        QTest::keyClick(&h.window, Qt::Key_Tab);
    QQuickItem *button = child(root, "button8");
    QVERIFY(button->hasActiveFocus());
    const double contentY = root->property("contentY").toDouble();
    // The button's top and bottom, mapped into the flickable's coordinates, must both lie inside
    // 0..height, and contentY must have moved.
    const double top = button->mapToItem(root, QPointF(0, 0)).y();
    QVERIFY2(top >= 0 && top + button->height() <= root->height(),
             qPrintable(QStringLiteral("%1 + %2 in %3").arg(top).arg(button->height()).arg(root->height())));
    QVERIFY(contentY > 0);
    // Back to the first one scrolls back to the top.
    for (int i = 1; i <= 8; ++i)
        QTest::keyClick(&h.window, Qt::Key_Backtab, Qt::ShiftModifier);
    // Eight Backtabs return to button0, and scrolling back restores contentY to exactly 0.
    QVERIFY(child(root, "button0")->hasActiveFocus());
    QCOMPARE(root->property("contentY").toDouble(), 0.0);
}

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
