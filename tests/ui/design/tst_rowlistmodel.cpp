#include "RowListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;

namespace {

RowListModel::Row row(const QString &id, const QString &title)
{
    return {{"id", id}, {"title", title}};
}

QStringList ids(const RowListModel &model)
{
    QStringList out;
    const int idRole = model.roleNames().key("id");
    for (int i = 0; i < model.rowCount(); ++i)
        out.append(model.data(model.index(i), idRole).toString());
    return out;
}

} // namespace

class RowListModelTest : public QObject {
    Q_OBJECT

private slots:
    // Values are found by role name whatever order the row's map or the roles list has; a role the
    // row leaves out reads as nothing, and get() gives the row as the delegate sees it.
    void rolesAreMatchedByName()
    {
        RowListModel model({"title", "id", "detail"});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows({row("a", "一")});
        const QModelIndex first = model.index(0);
        QCOMPARE(model.data(first, model.roleNames().key("title")).toString(), QStringLiteral("一"));
        QCOMPARE(model.data(first, model.roleNames().key("id")).toString(), QStringLiteral("a"));
        QVERIFY(!model.data(first, model.roleNames().key("detail")).isValid());
        QCOMPARE(model.get(0), row("a", "一"));
        QVERIFY(model.get(1).isEmpty());
        QVERIFY(model.get(-1).isEmpty());
    }

    // A keyed update steps rows in place (no reset, so a view keeps where it stands); rows without
    // unique keys fall back to a reset; an equal list changes nothing.
    void keyedUpdatesStepInsteadOfResetting()
    {
        RowListModel model({"id", "title"});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows({row("a", "一"), row("b", "二"), row("c", "三")});
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&model, &RowListModel::countChanged);

        QVERIFY(model.setRowsKeyed({row("c", "三"), row("a", "いち"), row("d", "四")}, "id"));
        QCOMPARE(ids(model), (QStringList{"c", "a", "d"}));
        QCOMPARE(model.get(1).value("title").toString(), QStringLiteral("いち"));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(counts.size(), 0);

        QVERIFY(!model.setRowsKeyed({row("c", "三"), row("a", "いち"), row("d", "四")}, "id"));
        QVERIFY(model.setRowsKeyed({row("x", "1"), row("x", "2")}, "id"));
        QCOMPARE(ids(model), (QStringList{"x", "x"}));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(counts.size(), 1);
    }
};

QTEST_GUILESS_MAIN(RowListModelTest)
#include "tst_rowlistmodel.moc"
