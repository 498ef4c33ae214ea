// Entities and the folders of the file store.

#include "CrmFixture.h"
#include "base/ImportError.h"
#include "db/DbConnection.h"

using TEntitiesTest = TCrmTest;

// Covers all that one call writes for an unknown name: the entity, its folder below the given
// parent, the link between them and the log line. The name contains characters that each of these
// places treats differently.
TEST_P(TEntitiesTest, NewEntityGetsFolderLinkAndLogLine)
{
    const int parent = InsertFolder(QStringLiteral("Foldery podmiotów"), 0);

    Begin();
    const QString name = QStringLiteral("Zakład <b>Łódź</b> & \"Syn\"");
    const qint32 entity = FRun->FindOrAddEntity(name, parent);
    Commit();

    // The full name goes unchanged into both name columns; only the folder name is cleaned.
    const std::vector<QStringList> entities = {
        {QString::number(entity), name, name, "Nie", "1", "1", "1", "1", "Brak danych"}};
    EXPECT_EQ(Rows("SELECT id, nazwa, nazwa_wew, usuniety, pzr_read, pzr_write, pzr_del, dodal, poziomz "
                   "FROM pz_podmioty"),
              entities);
    EXPECT_EQ(Count("pz_podmioty WHERE datadodania IS NULL"), 0);

    const std::vector<QStringList> folders =
        Rows(QStringLiteral(
                 "SELECT id, usuniety, limit_poprzednich_wersji, rodzaj, nazwa, content_id, rozmiar, dodal, "
                 "modyfikowal, datamodyfikacji, otwieral, dataotwarcia, cechy, pzr_read, pzr_write, pzr_del, "
                 "db FROM pz_mp_fat WHERE parent = %1")
                 .arg(parent));
    ASSERT_EQ(folders.size(), 1u);
    const QString folder = folders[0][0];
    // Angle brackets, the slash and the quotes are dropped from the folder name, but the ampersand
    // stays: "<b>Łódź</b>" becomes "bŁódźb". The text "<NULL>" stands for a database null, which
    // the test keeps apart from 0.
    EXPECT_EQ(folders[0].mid(1), QStringList({"Nie", "0", "Folder", "Zakład bŁódźb & Syn", "0", "0", "1", "0",
                                              "<NULL>", "0", "<NULL>", "<NULL>", "1", "1", "1", "1"}));
    EXPECT_EQ(
        Count(QStringLiteral("pz_mp_fat WHERE id = %1 AND (datautworzenia IS NULL OR datadodania IS NULL)")
                  .arg(folder)),
        0);

    const std::vector<QStringList> links = {{"Podmiot", QString::number(entity), "Folder", folder}};
    EXPECT_EQ(Rows("SELECT obiekta, rekorda, obiektb, rekordb FROM pz_powiazania"), links);
    // Both ends of the single link are registered, the entity and the folder.
    EXPECT_EQ(Count("pz_powiazania_obiekty"), 2);

    ASSERT_EQ(FHost.Lines.size(), 1u);
    EXPECT_EQ(FHost.Lines[0].Text,
              QStringLiteral("Dodano podmiot: Zakład &lt;b&gt;Łódź&lt;/b&gt; &amp; &quot;Syn&quot;"));
    EXPECT_EQ(FHost.Lines[0].Color, clBlack);
}

// An entity matches when either of its two names equals the searched one and it is not marked as
// deleted. A name that merely begins with the searched text does not count.
TEST_P(TEntitiesTest, ExistingEntityIsFoundByEitherNameUnlessDeleted)
{
    struct TCase
    {
        const char* Nazwa;
        const char* NazwaWew;
        const char* Usuniety;
        bool Found;
    };
    const TCase cases[] = {
        {"Kowalski", "KOW-1", "Nie", true},
        {"Kowalski sp. j.", "Kowalski", "Nie", true},
        {"Kowalski", "Kowalski", "Tak", false},
        {"Nowak", "Kowalski sp.", "Nie", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Nazwa) + " / " + c.NazwaWew + " / " + c.Usuniety);
        Exec("DELETE FROM pz_podmioty");
        const int existing = InsertEntity(c.Nazwa, c.NazwaWew, c.Usuniety);
        FHost.Lines.clear();

        Begin();
        const qint32 entity = FRun->FindOrAddEntity(QStringLiteral("Kowalski"), 0);
        // Undoes the entity and folder a case may have added. Only the entity table is emptied at
        // the start of a case, so folders would otherwise pile up.
        Rollback();

        if (c.Found) {
            EXPECT_EQ(entity, existing);
            EXPECT_TRUE(FHost.Lines.empty());
        } else {
            EXPECT_NE(entity, existing);
            ASSERT_EQ(FHost.Lines.size(), 1u);
            EXPECT_EQ(FHost.Lines[0].Text, QStringLiteral("Dodano podmiot: Kowalski"));
        }
    }
}

// Several matches are no reason to add another entity, unlike with the import's folders. Which one
// is returned is left open, so the test accepts both and no code should depend on the choice.
TEST_P(TEntitiesTest, OfSeveralMatchesOneIsTakenAndNothingIsWritten)
{
    const int first = InsertEntity(QStringLiteral("Kowalski"), QStringLiteral("K1"));
    const int second = InsertEntity(QStringLiteral("Kowalski sp. j."), QStringLiteral("Kowalski"));

    Begin();
    const qint32 entity = FRun->FindOrAddEntity(QStringLiteral("Kowalski"), 0);
    Commit();

    EXPECT_TRUE(entity == first || entity == second) << entity;
    EXPECT_TRUE(FHost.Lines.empty());
    EXPECT_EQ(Count("pz_podmioty"), 2);
    EXPECT_EQ(Count("pz_mp_fat"), 0);
}

// The second call finds the entity although nothing has been committed yet, because it runs in the
// same transaction. Without that, a name repeated within one run would be added again.
TEST_P(TEntitiesTest, SameNameTwiceCreatesOnceAndLogsOnce)
{
    Begin();
    const qint32 first = FRun->FindOrAddEntity(QStringLiteral("Żuraw"), 0);
    EXPECT_EQ(FRun->FindOrAddEntity(QStringLiteral("Żuraw"), 0), first);
    // An empty name is a name like any other.
    const qint32 empty = FRun->FindOrAddEntity(QString(), 0);
    EXPECT_EQ(FRun->FindOrAddEntity(QString(), 0), empty);
    Commit();

    // Four calls, two lines: finding an existing entity logs nothing.
    EXPECT_EQ(FHost.Texts(), QStringList({"Dodano podmiot: Żuraw", "Dodano podmiot: "}));
    EXPECT_EQ(Count("pz_podmioty"), 2);
    EXPECT_EQ(Rows("SELECT nazwa FROM pz_mp_fat ORDER BY id"), std::vector<QStringList>({{"Żuraw"}, {""}}));
}

// Pins down how a folder name is made from any text: long names are cut, forbidden characters
// removed, and a counter is added if the result is taken below the same parent.
TEST_P(TEntitiesTest, FolderNamesAreSafeAndUniqueBelowTheirParent)
{
    // 250 + 5 + 45 = 300 characters. The cut at 255 falls right behind the accented letters, so
    // counting bytes instead of characters would give a different result.
    const QString long300 = QString(250, u'a') + QStringLiteral("ąęćżź") + QString(45, u'b');
    // 300 characters, 100 of them outside the Basic Multilingual Plane (two UTF-16 units each).
    QString astral = QString(200, u'a');
    for (int i = 0; i < 100; ++i)
        astral += QStringLiteral("𝄞");
    struct TCase
    {
        const char* Label;
        QStringList Taken; // names below the parent beforehand
        QStringList TakenElsewhere;
        QString Name;
        QString Expected;
        QString TakenUsuniety = QStringLiteral("Nie"); // of the rows in Taken
        QString TakenRodzaj = QStringLiteral("Folder");
    };
    // Deleted folders and plain files also occupy a name. The counter takes the lowest free
    // number, so with 1 and 3 in use it gives 2. It is added after the cut, so a name of 255
    // characters grows to 259. In the last but one case 200 letters and 55 two-unit characters
    // make 255 characters, which are 310 UTF-16 units.
    const TCase cases[] = {
        {"plain", {}, {}, "Serwis", "Serwis"},
        {"taken elsewhere only", {}, {"Serwis"}, "Serwis", "Serwis"},
        {"taken", {"Serwis"}, {}, "Serwis", "Serwis (1)"},
        {"taken by a deleted folder", {"Serwis"}, {}, "Serwis", "Serwis (1)", "Tak"},
        {"taken by a file", {"Serwis"}, {}, "Serwis", "Serwis (1)", "Nie", "Plik"},
        {"fills the first gap", {"Serwis", "Serwis (1)", "Serwis (3)"}, {}, "Serwis", "Serwis (2)"},
        {"removed characters", {}, {}, "a/b\\c:d*e\"f<g>h|i?j", "abcdefghi?j"},
        {"removed before the test", {"ab"}, {}, "a:b", "ab (1)"},
        {"only removed characters", {}, {}, "/\\:*\"<>|", ""},
        {"empty and taken", {""}, {}, "", " (1)"},
        {"long name cut", {}, {}, long300, long300.left(255)},
        {"long name cut, then suffix", {long300.left(255)}, {}, long300, long300.left(255) + " (1)"},
        {"cut by characters, not UTF-16 units", {}, {}, astral, astral.left(200 + 2 * 55)},
        {"suffix looks like a counter", {"x (1)"}, {}, "x (1)", "x (1) (1)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // Clears the names of the previous case, which might otherwise force a counter.
        Exec("DELETE FROM pz_mp_fat");
        const int parent = InsertFolder(QStringLiteral("rodzic"), 0);
        const int other = InsertFolder(QStringLiteral("inny"), 0);
        for (const QString& name : c.Taken)
            InsertFolder(name, parent, c.TakenUsuniety, c.TakenRodzaj);
        for (const QString& name : c.TakenElsewhere)
            InsertFolder(name, other);

        Begin();
        TDbQuery query(&FRun->Connection());
        const qint32 folder = FRun->AddFolder(query, parent, c.Name);
        Commit();

        EXPECT_EQ(Text(QStringLiteral("pz_mp_fat"), QStringLiteral("nazwa"), folder), c.Expected);
        EXPECT_EQ(Value(QStringLiteral("SELECT parent FROM pz_mp_fat WHERE id = %1").arg(folder)),
                  QString::number(parent));
    }
}

// The limit and the removed characters concern the folder only; the entity keeps the name as
// given, so a later lookup by the full name still finds it.
TEST_P(TEntitiesTest, EntityKeepsItsWholeNameWhileItsFolderNameIsCut)
{
    const QString name = QStringLiteral("A/B ") + QString(300, u'x');
    Begin();
    FRun->FindOrAddEntity(name, 0);
    // Names that differ only in removed characters share a base name.
    FRun->FindOrAddEntity(QStringLiteral("Kot|Pies"), 0);
    FRun->FindOrAddEntity(QStringLiteral("KotPies"), 0);
    Commit();

    EXPECT_EQ(Value("SELECT nazwa FROM pz_podmioty WHERE nazwa LIKE 'A/B%'"), name);
    EXPECT_EQ(Value("SELECT nazwa_wew FROM pz_podmioty WHERE nazwa LIKE 'A/B%'"), name);
    // The cut comes before the removal: the first 255 characters are "A/B " and 251 times x, and
    // dropping the slash leaves 254. The two remaining entities have different names but the same
    // cleaned folder name, so the second folder gets a counter.
    EXPECT_EQ(Rows("SELECT nazwa FROM pz_mp_fat ORDER BY id"),
              std::vector<QStringList>({{"AB " + QString(251, u'x')}, {"KotPies"}, {"KotPies (1)"}}));
}

// Lets each of the four tables written for a new entity refuse its insert in turn. The error must
// carry the prefix once, whichever step failed, and the database text in it must be escaped.
TEST_P(TEntitiesTest, FailureAfterTheLookupIsPrefixedOnce)
{
    const char* const tables[] = {"pz_podmioty", "pz_mp_fat", "pz_powiazania", "pz_powiazania_obiekty"};
    for (const char* table : tables) {
        SCOPED_TRACE(table);
        AddFailingTrigger(table, QStringLiteral("zablokowane <%1>").arg(table));
        FHost.Lines.clear();

        Begin();
        try {
            FRun->FindOrAddEntity(QStringLiteral("Nowak"), 0);
            ADD_FAILURE() << "no error";
        } catch (const TImportError& error) {
            const QString message = error.Message();
            EXPECT_TRUE(message.startsWith(QStringLiteral("Import zakończony niepowodzeniem. Komunikat: ")))
                << message.toStdString();
            EXPECT_EQ(message.count(QStringLiteral("Import zakończony")), 1) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("zablokowane &lt;%1&gt;").arg(table)))
                << message.toStdString();
        }
        // The call throws without undoing what it had written, so the rollback is up to the
        // caller.
        Rollback();
        // Holds even when the last of the four tables fails: the log line is written only after
        // all records are in place, so the user never reads of an entity that was not completed.
        EXPECT_TRUE(FHost.Lines.empty());
        EXPECT_EQ(Count("pz_podmioty"), 0);
        // Leaves only the next table's trigger active, so each pass fails where it is meant to.
        Exec(QStringLiteral("DROP TRIGGER fail_%1").arg(table));
    }
}

// The same three routes as for the import stage, since names, lookups and error texts pass through
// a different driver on each.
INSTANTIATE_TEST_SUITE_P(Routes, TEntitiesTest,
                         ::testing::Values(TCrmRoute::Sqlite, TCrmRoute::SqliteOdbc, TCrmRoute::SqlServer),
                         RouteName);
