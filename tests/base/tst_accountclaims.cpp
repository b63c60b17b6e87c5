// Whose answer a write is: the drafts it came from stay its account's through a sign-out and the
// same account's return, never through another account's sign-in.

#include "base/AccountClaims.h"

#include <QTest>

using namespace kestro;

namespace {

const QUuid kFirst(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid kNext(QStringLiteral("22222222-2222-4222-8222-222222222222"));

std::optional<QUuid> account(const QString &name)
{
    if (name == QLatin1String("first"))
        return kFirst;
    if (name == QLatin1String("next"))
        return kNext;
    return std::nullopt;
}

} // namespace

class AccountClaimsTest : public QObject {
    Q_OBJECT

private slots:
    // The first account asks; the profile then moves through `steps` before the answer lands.
    void anAnswerBelongsToItsAccount_data()
    {
        QTest::addColumn<QStringList>("steps"); // "first", "next" or "out"
        QTest::addColumn<bool>("ownsDrafts");
        QTest::addColumn<bool>("isSignedIn");
        QTest::addColumn<bool>("anotherAtLastStep");
        QTest::newRow("nothing changed") << QStringList{} << true << true << false;
        QTest::newRow("signed out") << QStringList{"out"} << true << false << false;
        QTest::newRow("signed out and back") << QStringList{"out", "first"} << true << true << false;
        QTest::newRow("another account") << QStringList{"out", "next"} << false << false << true;
        QTest::newRow("another account straight away") << QStringList{"next"} << false << false << true;
        QTest::newRow("another, then the first again")
            << QStringList{"out", "next", "out", "first"} << false << false << true;
    }
    void anAnswerBelongsToItsAccount()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, ownsDrafts);
        QFETCH(bool, isSignedIn);
        QFETCH(bool, anotherAtLastStep);
        AccountClaims claims(kFirst);
        const AccountClaims::Claim claim = claims.claim();
        QCOMPARE(claim.account(), std::optional<QUuid>(kFirst));
        bool another = false;
        for (const QString &step : steps)
            another = claims.changeProfile(account(step));
        QCOMPARE(another, anotherAtLastStep);
        QCOMPARE(claim.ownsDrafts(), ownsDrafts);
        QCOMPARE(claim.isSignedIn(), isSignedIn);
        // A claim taken now is always the owner's.
        QVERIFY(claims.claim().ownsDrafts());
    }

    // Drafts made before anyone signed in become the first account's; a claim made signed out
    // never shows in lists, and one whose owner has gone holds nothing.
    void signedOutStartsAndGoneOwners()
    {
        AccountClaims::Claim orphan;
        QVERIFY(!orphan.ownsDrafts());
        QVERIFY(!orphan.isSignedIn());
        AccountClaims::Claim signedOut;
        {
            auto claims = std::make_unique<AccountClaims>();
            signedOut = claims->claim();
            QVERIFY(!claims->changeProfile(kFirst));
            QCOMPARE(claims->holder(), std::optional<QUuid>(kFirst));
            QVERIFY(signedOut.ownsDrafts());
            QVERIFY(!signedOut.isSignedIn());
            orphan = claims->claim();
            QVERIFY(claims->changeProfile(QUuid()) == false); // a null id is nobody
            QCOMPARE(claims->profile(), std::nullopt);
            QCOMPARE(claims->holder(), std::optional<QUuid>(kFirst));
        }
        QVERIFY(!signedOut.ownsDrafts());
        QVERIFY(!orphan.ownsDrafts());
    }
};

QTEST_GUILESS_MAIN(AccountClaimsTest)
#include "tst_accountclaims.moc"
