// Dictionary values, links and link-end entries.

#include "CrmFixture.h"
#include "base/ImportError.h"
#include "db/DbConnection.h"

namespace {

// Checks how an import run finds or adds dictionary values and how it records links together with
// their ends. The tests seed rows with plain SQL, call the run between Begin and Commit or
// Rollback, then read the tables back and compare whole rows. Ids returned inside the transaction
// serve as expected values after it, so a wrong row and a wrong returned id both show up. The same
// bodies run once for each database route listed at the end.
const QString Group = QStringLiteral("pz.serwis.urzadzenie.grupa");
const QString Kind = QStringLiteral("pz.serwis.urzadzenie.rodzaj");

} // namespace

using TLinksTest = TCrmTest;

TEST_P(TLinksTest, DictionaryValueIsAddedOnceThenFound)
{
    Exec(QStringLiteral(
             "INSERT INTO pz_slownik (kontener, nazwa, dom, ukryty) VALUES ('%1', 'Istniejąca', 'Nie', 0)")
             .arg(Group));
    // The id is read back instead of assumed, because the database assigns it.
    const int existing =
        Value(QStringLiteral("SELECT id FROM pz_slownik WHERE nazwa = 'Istniejąca'")).toInt();

    Begin();
    const qint32 pumps = FRun->FindOrAddDictionaryValue(Group, QStringLiteral("Pompy ciepła"));
    // The second call comes before the commit, so the lookup must already know a value added in
    // the same transaction.
    EXPECT_EQ(FRun->FindOrAddDictionaryValue(Group, QStringLiteral("Pompy ciepła")), pumps);
    // The container is part of the key: the same name under Kind is a new value with its own id.
    const qint32 pumpsKind = FRun->FindOrAddDictionaryValue(Kind, QStringLiteral("Pompy ciepła"));
    EXPECT_NE(pumpsKind, pumps);
    // A null name is added once and then found as well. If it is stored as NULL, a plain "nazwa =
    // ..." comparison would not match it and the second call would add another row.
    const qint32 empty = FRun->FindOrAddDictionaryValue(Group, QString());
    EXPECT_EQ(FRun->FindOrAddDictionaryValue(Group, QString()), empty);
    EXPECT_EQ(FRun->FindOrAddDictionaryValue(Group, QStringLiteral("Istniejąca")), existing);
    Commit();

    EXPECT_TRUE(FHost.Lines.empty());
    // Six calls leave three new rows beside the seeded one, in the order in which the values were
    // first asked for.
    const std::vector<QStringList> expected = {
        {QString::number(existing), Group, QStringLiteral("Istniejąca"), QStringLiteral("Nie"),
         QStringLiteral("0")},
        {QString::number(pumps), Group, QStringLiteral("Pompy ciepła"), QStringLiteral("Nie"),
         QStringLiteral("0")},
        {QString::number(pumpsKind), Kind, QStringLiteral("Pompy ciepła"), QStringLiteral("Nie"),
         QStringLiteral("0")},
        {QString::number(empty), Group, QString(), QStringLiteral("Nie"), QStringLiteral("0")},
    };
    EXPECT_EQ(Rows(QStringLiteral("SELECT id, kontener, nazwa, dom, ukryty FROM pz_slownik ORDER BY id")),
              expected);
}

TEST_P(TLinksTest, DictionaryValueStoredTwiceIsFoundNotAddedAgain)
{
    for (int i = 0; i < 2; ++i)
        Exec(QStringLiteral(
                 "INSERT INTO pz_slownik (kontener, nazwa, dom, ukryty) VALUES ('%1', 'Podwójna', 'Nie', 0)")
                 .arg(Group));
    const std::vector<QStringList> stored = Rows("SELECT id FROM pz_slownik ORDER BY id");
    // Has to stop the test on failure, since both elements are indexed below.
    ASSERT_EQ(stored.size(), 2u);

    Begin();
    const qint32 id = FRun->FindOrAddDictionaryValue(Group, QStringLiteral("Podwójna"));
    Commit();

    // Either of the two ids will do; the test does not fix which duplicate wins.
    EXPECT_TRUE(QString::number(id) == stored[0][0] || QString::number(id) == stored[1][0]) << id;
    EXPECT_EQ(Count("pz_slownik"), 2);
}

TEST_P(TLinksTest, LinkIsAlwaysWrittenAndEachEndRegisteredOnce)
{
    // An end registered earlier, even one marked deleted, is not registered again; the same
    // record id under another kind is another end.
    Exec(QStringLiteral("INSERT INTO pz_powiazania_obiekty (rekord, obiekt, dodal, datadodania, usuniety) "
                        "VALUES (3, 'Podmiot', 1, CURRENT_TIMESTAMP, 'Tak')"));

    Begin();
    TDbQuery query(&FRun->Connection());
    FRun->AddLink(query, QStringLiteral("SerwisUrzadzenie"), 7, QStringLiteral("Podmiot"), 3);
    // Repeating the same link on purpose: it gives a second row in pz_powiazania but no new end.
    FRun->AddLink(query, QStringLiteral("SerwisUrzadzenie"), 7, QStringLiteral("Podmiot"), 3);
    // Podmiot 3 is known from the seeded row, while Folder 7 is new although SerwisUrzadzenie 7
    // exists. The three calls name six ends and add two.
    FRun->AddLink(query, QStringLiteral("Podmiot"), 3, QStringLiteral("Folder"), 7);
    Commit();

    const std::vector<QStringList> links = {
        {"SerwisUrzadzenie", "7", "Podmiot", "3", "1", "", "0"},
        {"SerwisUrzadzenie", "7", "Podmiot", "3", "1", "", "0"},
        {"Podmiot", "3", "Folder", "7", "1", "", "0"},
    };
    EXPECT_EQ(Rows("SELECT obiekta, rekorda, obiektb, rekordb, powiazal, info, pusuniete FROM pz_powiazania "
                   "ORDER BY id"),
              links);
    // Times differ from run to run, so they are only checked for being filled in.
    EXPECT_EQ(Count("pz_powiazania WHERE data IS NULL"), 0);
    // The seeded end comes first and keeps "Tak": linking to a deleted end does not restore it.
    const std::vector<QStringList> ends = {
        {"3", "Podmiot", "1", "Tak"},
        {"7", "SerwisUrzadzenie", "1", "Nie"},
        {"7", "Folder", "1", "Nie"},
    };
    EXPECT_EQ(Rows("SELECT rekord, obiekt, dodal, usuniety FROM pz_powiazania_obiekty ORDER BY id"), ends);
    EXPECT_EQ(Count("pz_powiazania_obiekty WHERE datadodania IS NULL"), 0);
}

TEST_P(TLinksTest, RollbackLeavesNoValueLinkOrEnd)
{
    Begin();
    FRun->FindOrAddDictionaryValue(Group, QStringLiteral("Kotły"));
    {
        // The block destroys the query before the rollback, so none of its statements is still
        // open at that point.
        TDbQuery query(&FRun->Connection());
        FRun->AddLink(query, QStringLiteral("SerwisUrzadzenie"), 1, QStringLiteral("Podmiot"), 2);
    }
    Rollback();

    EXPECT_EQ(Count("pz_slownik"), 0);
    EXPECT_EQ(Count("pz_powiazania"), 0);
    EXPECT_EQ(Count("pz_powiazania_obiekty"), 0);
}

TEST_P(TLinksTest, DictionaryFailurePassesOnUnchanged)
{
    AddFailingTrigger(QStringLiteral("pz_slownik"), QStringLiteral("slownik zablokowany"));

    Begin();
    try {
        FRun->FindOrAddDictionaryValue(Group, QStringLiteral("Kotły"));
        // ADD_FAILURE records the failure and carries on, where FAIL would return before the
        // Rollback below.
        ADD_FAILURE() << "no error";
    } catch (const TImportError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("slownik zablokowany")))
            << error.Message().toStdString();
        // The database's text has to arrive without the closing phrase of an import put in front
        // of it at this level.
        EXPECT_FALSE(error.Message().startsWith(QStringLiteral("Import zakończony")));
    }
    Rollback();
    EXPECT_TRUE(FHost.Lines.empty());
}

// Each test above runs three times, so the SQL in the bodies has to suit SQLite as well as SQL
// Server.
INSTANTIATE_TEST_SUITE_P(Routes, TLinksTest,
                         ::testing::Values(TCrmRoute::Sqlite, TCrmRoute::SqliteOdbc, TCrmRoute::SqlServer),
                         RouteName);
