// The import stage: rows of the cell buffer become devices with their records.

#include "CrmFixture.h"
#include "base/ImportError.h"

using TDeviceImportTest = TCrmTest;

namespace {

// Wrapper that a failure gets once the records of a row are being written. Errors raised earlier,
// such as a bad first row number or a failed folder set-up, arrive without it, so the tests use it
// to tell at which stage a run broke.
const QString Prefix = QStringLiteral("Import zakończony niepowodzeniem. Komunikat: ");
const QString Start = QStringLiteral("Import danych urządzeń...");

// The number is not the position in the buffer: it counts on from the first row number that the
// host supplies. With "5" as that text, the third row is reported as 7.
QString Imported(int row)
{
    return QStringLiteral("Zaimportowano wiersz nr: %1").arg(row);
}

// Only imported rows are counted, skipped duplicates are not: three rows with one duplicate among
// them end with a 2 here.
QString CountLine(int count)
{
    return QStringLiteral("OK - Zaimportowano %1 wiersz(-y).").arg(count);
}

// Builds a row with no annotation and no equipment, so a test that needs those tables filled must
// set the fields itself. Group, producer and kind are the same for each call, so in an empty
// database the first such row also adds the producer "Termex" and two dictionary values, and later
// rows find them again.
TRow Device(const QString& owner, const QString& name, const QString& serial)
{
    return TRow{.Owner = owner,
                .Date = "2024-05-17",
                .Name = name,
                .Serial = serial,
                .Group = "Kotły",
                .Producer = "Termex",
                .Kind = "Gazowy"};
}

// Serves two purposes: emptying the database between the cases of one test, and proving after a
// failure that nothing at all was kept. A table that the import starts to write must be added
// here, or leftovers in it go unnoticed.
const char* const AllTables[] = {"pz_serwis_urzadzenia",
                                 "pz_serwis_urzadzenia_wyposazenie",
                                 "pz_serwis_urzadzenia_adnotacje",
                                 "pz_podmioty",
                                 "pz_mp_fat",
                                 "pz_slownik",
                                 "pz_powiazania",
                                 "pz_powiazania_obiekty"};

} // namespace

// Follows one fully filled row through each table it touches. Ids are read back by name and then
// used in the expected records, so the test depends on how the records refer to each other and not
// on particular id values.
TEST_P(TDeviceImportTest, NewRowWritesEveryRecord)
{
    // The leading blank is deliberate: the text must still be read as 3, which the expected log
    // line below confirms.
    FHost.FirstRowText = QStringLiteral(" 3");
    // The cells stand in the order owner, annotation, date, name, serial, group, producer, kind,
    // and then the two pieces of equipment.
    SetCells({{"Hotel Orzeł", "Wymieniono palnik", "2024-05-17", "Kocioł KX-20", "SN-001", "Kotły", "Termex",
               "Gazowy", "Sterownik", "Czujnik"}});
    ASSERT_EQ(ImportAndCommit(), QString());

    // The order of the lines is part of the check: the owner is added before the producer, both
    // before the row is reported, and the total comes last.
    EXPECT_EQ(FHost.Texts(), QStringList({Start, "Dodano podmiot: Hotel Orzeł", "Dodano podmiot: Termex",
                                          Imported(3), CountLine(1)}));
    EXPECT_EQ(FHost.Lines.back().Color, clGreen);
    EXPECT_EQ(FHost.FirstRowReads, 1);
    EXPECT_EQ(FRun->Outcome().Imported, 1);
    EXPECT_EQ(FRun->Outcome().Skipped, 0);
    EXPECT_EQ(FHost.Progress, (std::vector<std::pair<int, int>>{{1, 1}}));
    // A finished run has no current row. After a failure the number stays set, which other tests
    // here rely on to find the failing row.
    EXPECT_FALSE(FRun->RowInProgress());

    // Parent 0 marks a folder at the top level. The chain goes from this root to the entities'
    // folder and from there to one folder for each entity.
    const QString root = Value("SELECT id FROM pz_mp_fat WHERE nazwa = 'Magazyn plików' AND parent = 0");
    const QString entities =
        Value("SELECT id FROM pz_mp_fat WHERE nazwa = 'Foldery podmiotów' AND parent = " + root);
    const QString owner = Value("SELECT id FROM pz_podmioty WHERE nazwa = 'Hotel Orzeł'");
    const QString producer = Value("SELECT id FROM pz_podmioty WHERE nazwa = 'Termex'");
    const QString ownerFolder =
        Value("SELECT id FROM pz_mp_fat WHERE nazwa = 'Hotel Orzeł' AND parent = " + entities);
    const QString producerFolder =
        Value("SELECT id FROM pz_mp_fat WHERE nazwa = 'Termex' AND parent = " + entities);
    // Four folders are the root, the entities' folder below it, and one each for the owner and the
    // producer.
    EXPECT_EQ(Count("pz_mp_fat"), 4);
    EXPECT_EQ(Count("pz_podmioty"), 2);

    // Groups and kinds share one table and differ only in the container, so a lookup by name alone
    // could confuse the two.
    const QString group = Value("SELECT id FROM pz_slownik WHERE kontener = 'pz.serwis.urzadzenie.grupa' AND "
                                "nazwa = 'Kotły'");
    const QString kind = Value("SELECT id FROM pz_slownik WHERE kontener = 'pz.serwis.urzadzenie.rodzaj' AND "
                               "nazwa = 'Gazowy'");
    EXPECT_LT(group.toInt(), kind.toInt()); // the group value is added first
    EXPECT_EQ(Count("pz_slownik"), 2);

    const std::vector<QStringList> devices =
        Rows("SELECT id, usuniety, dodal, pzr_read, pzr_write, pzr_del, owner_id, owner_object, enduser_id, "
             "enduser_object, paymaster_id, paymaster_object, producer_id, producer_object, name, serial, "
             "cluster, "
             "type FROM pz_serwis_urzadzenia WHERE datadodania IS NOT NULL");
    ASSERT_EQ(devices.size(), 1u);
    const QString device = devices[0][0];
    // The id is cut off because it is generated; the records that refer to the device check it
    // further down. The owner fills three roles, as owner, end user and payer, and only the
    // producer is a different entity. The last two values are ids of dictionary entries, not their
    // texts.
    EXPECT_EQ(devices[0].mid(1),
              QStringList({"Nie", "1", "1", "1", "1", owner, "Podmiot", owner, "Podmiot", owner, "Podmiot",
                           producer, "Podmiot", "Kocioł KX-20", "SN-001", group, kind}));
    if (!IsSqlServer()) {
        EXPECT_EQ(Value("SELECT purchasedate FROM pz_serwis_urzadzenia"), "2024-05-17");
    }

    // Sorting by id also checks that the first equipment cell is written before the second. Each
    // gets a count of 1.
    EXPECT_EQ(Rows("SELECT service, name, count FROM pz_serwis_urzadzenia_wyposazenie ORDER BY id"),
              std::vector<QStringList>({{device, "Sterownik", "1"}, {device, "Czujnik", "1"}}));
    EXPECT_EQ(Rows("SELECT master_id, tresc, dodal FROM pz_serwis_urzadzenia_adnotacje WHERE datadodania IS "
                   "NOT NULL"),
              std::vector<QStringList>({{device, "Wymieniono palnik", "1"}}));

    // An entity is linked to its folder when it is created, so those links come before the ones
    // that tie the device to its owner and producer.
    EXPECT_EQ(Rows("SELECT obiekta, rekorda, obiektb, rekordb FROM pz_powiazania ORDER BY id"),
              std::vector<QStringList>({{"Podmiot", owner, "Folder", ownerFolder},
                                        {"Podmiot", producer, "Folder", producerFolder},
                                        {"SerwisUrzadzenie", device, "Podmiot", owner},
                                        {"SerwisUrzadzenie", device, "Podmiot", producer}}));
    // The four links have eight ends but name only five different objects. Each object is
    // registered once, at its first use, which gives the order expected here.
    EXPECT_EQ(Rows("SELECT obiekt, rekord FROM pz_powiazania_obiekty ORDER BY id"),
              std::vector<QStringList>({{"Podmiot", owner},
                                        {"Folder", ownerFolder},
                                        {"Podmiot", producer},
                                        {"Folder", producerFolder},
                                        {"SerwisUrzadzenie", device}}));
}

// Each case prepares a different set of folders, imports one row and then climbs from the owner's
// new folder to see which parents were used. A name that matches exactly one folder is reused;
// with none or several, a new folder is made.
TEST_P(TDeviceImportTest, EntitiesFolderIsFoundOrCreatedBeforeTheFirstRow)
{
    struct TCase
    {
        const char* Label;
        int Roots;            // folders named "Magazyn plików" beforehand
        int EntityFolders;    // folders named "Foldery podmiotów" below the first of them
        bool EntityElsewhere; // one "Foldery podmiotów" below an unrelated folder instead
        // Compared only when a new entities' folder is expected, so it may stay empty in a case
        // that finds an existing one.
        const char* ExpectedRoot;
        const char* ExpectedEntities;
        bool Found; // the entities' folder is an existing one
        // Where the existing roots stand and what the existing rows are: neither lookup looks
        // at the parent, the kind or the deleted mark.
        bool RootNested = false;
        const char* Usuniety = "Nie";
        const char* Rodzaj = "Folder";
    };
    // The root is settled first. With two roots neither is taken: a third one, "Magazyn plików
    // (1)", is made and gets its own entities' folder, although one exists below the first root.
    // With one root and two entities' folders the root is kept and "Foldery podmiotów (1)" is
    // added below it.
    const TCase cases[] = {
        {"none", 0, 0, false, "Magazyn plików", "Foldery podmiotów", false},
        {"one root only", 1, 0, false, "Magazyn plików", "Foldery podmiotów", false},
        {"one of each", 1, 1, false, "Magazyn plików", "Foldery podmiotów", true},
        {"one of each, anywhere", 1, 0, true, "", "Foldery podmiotów", true},
        {"several roots", 2, 1, false, "Magazyn plików (1)", "Foldery podmiotów", false},
        {"several entities folders", 1, 2, false, "Magazyn plików", "Foldery podmiotów (1)", false},
        {"one root, below another folder", 1, 0, false, "Magazyn plików", "Foldery podmiotów", false, true},
        {"one of each, deleted, not folders", 1, 1, false, "Magazyn plików", "Foldery podmiotów", true, false,
         "Tak", "Plik"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // The cases share one database, and a folder left by an earlier case would change how many
        // matches the lookup finds.
        for (const char* table : AllTables)
            Exec(QStringLiteral("DELETE FROM %1").arg(table));
        FHost.Lines.clear();
        const int rootParent = c.RootNested ? InsertFolder(QStringLiteral("Archiwum"), 0) : 0;
        int firstRoot = 0;
        for (int i = 0; i < c.Roots; ++i) {
            const int root = InsertFolder(QStringLiteral("Magazyn plików"), rootParent, c.Usuniety, c.Rodzaj);
            // Keeps the id of the first root only, since the entities' folders are placed below
            // that one even when there are more roots.
            firstRoot = firstRoot ? firstRoot : root;
        }
        int existing = 0;
        // Ends up with the id of the last folder inserted. That is enough, because the id is
        // compared only in cases that expect a match, and those have a single entities' folder.
        for (int i = 0; i < c.EntityFolders; ++i)
            existing = InsertFolder(QStringLiteral("Foldery podmiotów"), firstRoot, c.Usuniety, c.Rodzaj);
        if (c.EntityElsewhere)
            existing =
                InsertFolder(QStringLiteral("Foldery podmiotów"), InsertFolder(QStringLiteral("Inne"), 0));
        const int before = Count("pz_mp_fat");

        SetCells({Device("Właściciel", "Kocioł", "SN-1")});
        ASSERT_EQ(ImportAndCommit(), QString());

        // Starts from the owner's folder because its parent is the folder the import really used.
        // A search by name would be ambiguous in the cases that hold several folders of the same
        // name.
        const QString entities = Value("SELECT parent FROM pz_mp_fat WHERE nazwa = 'Właściciel'");
        const std::vector<QStringList> folder =
            Rows("SELECT nazwa, parent FROM pz_mp_fat WHERE id = " + entities);
        ASSERT_EQ(folder.size(), 1u);
        EXPECT_EQ(folder[0][0], c.ExpectedEntities);
        if (c.Found) {
            EXPECT_EQ(entities.toInt(), existing);
            EXPECT_EQ(Count("pz_mp_fat"), before + 2); // the folders of the two entities
        } else {
            const std::vector<QStringList> root =
                Rows("SELECT nazwa, parent FROM pz_mp_fat WHERE id = " + folder[0][1]);
            ASSERT_EQ(root.size(), 1u);
            EXPECT_EQ(root[0][0], c.ExpectedRoot);
            // A single root must be reused, wherever it stands, so its id is compared. With none
            // or two, the root is new and has to lie at the top level.
            if (c.Roots == 1)
                EXPECT_EQ(folder[0][1].toInt(), firstRoot);
            else
                EXPECT_EQ(root[0][1], "0");
        }
    }
}

// The folders are set up before the loop over the rows, so they appear even when there is no row
// to import. Progress is reported per row and therefore stays silent.
TEST_P(TDeviceImportTest, EmptyBufferStillSetsUpTheFoldersAndReportsZero)
{
    SetCells({});
    ASSERT_EQ(ImportAndCommit(), QString());
    EXPECT_EQ(FHost.Texts(), QStringList({Start, CountLine(0)}));
    EXPECT_TRUE(FHost.Progress.empty());
    // The root has to come first, because the second folder stores the root's id as its parent.
    EXPECT_EQ(Rows("SELECT nazwa FROM pz_mp_fat ORDER BY id"),
              std::vector<QStringList>({{"Magazyn plików"}, {"Foldery podmiotów"}}));

    // The next run finds both.
    FHost.Lines.clear();
    ASSERT_EQ(ImportAndCommit(), QString());
    EXPECT_EQ(Count("pz_mp_fat"), 2);
}

// A row is a duplicate when a stored device has the same name and the same serial number and is
// not marked as deleted. The cases change one of these at a time.
TEST_P(TDeviceImportTest, DeviceAlreadyInTheDatabaseIsSkipped)
{
    struct TCase
    {
        const char* Name;
        const char* Serial;
        const char* Usuniety;
        bool Skipped;
        int Copies = 1; // of the stored device
    };
    // Two stored copies still lead to a skip, unlike the folder lookup, where several matches
    // count as no match.
    const TCase cases[] = {
        {"Kocioł", "SN-1", "Nie", true}, {"Kocioł", "SN-1", "Nie", true, 2}, {"Kocioł", "SN-2", "Nie", false},
        {"Piec", "SN-1", "Nie", false},  {"Kocioł", "SN-1", "Tak", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + c.Serial + " " + c.Usuniety + " x" +
                     std::to_string(c.Copies));
        for (const char* table : AllTables)
            Exec(QStringLiteral("DELETE FROM %1").arg(table));
        for (int i = 0; i < c.Copies; ++i)
            Exec(QStringLiteral(
                     "INSERT INTO pz_serwis_urzadzenia (usuniety, dodal, datadodania, pzr_read, pzr_write, "
                     "pzr_del, name, serial) VALUES ('%1', 1, CURRENT_TIMESTAMP, 1, 1, 1, '%2', '%3')")
                     .arg(c.Usuniety, c.Name, c.Serial));
        FHost.Lines.clear();
        FHost.Progress.clear();

        // The owner is new in each case, so an entity created before the duplicate test would show
        // up in the counts below.
        SetCells({Device("Nowy właściciel", "Kocioł", "SN-1")});
        ASSERT_EQ(ImportAndCommit(), QString());

        // Progress moves on for a skipped row too, otherwise it would never reach the total.
        EXPECT_EQ(FHost.Progress, (std::vector<std::pair<int, int>>{{1, 1}}));
        if (c.Skipped) {
            EXPECT_EQ(
                FHost.Texts(),
                QStringList({Start,
                             "Urzadzenie \"Kocioł\" o numerze seryjnym: SN-1 znajduje się już w bazie danych "
                             "- pominięto.",
                             CountLine(0)}));
            EXPECT_EQ(FHost.Lines[1].Color, clBlue);
            EXPECT_EQ(Count("pz_serwis_urzadzenia"), c.Copies);
            // The duplicate test comes before the lookups of owner, producer, group and kind. A
            // skipped row therefore leaves no entity or dictionary value behind.
            EXPECT_EQ(Count("pz_podmioty"), 0);
            EXPECT_EQ(Count("pz_slownik"), 0);
            EXPECT_EQ(FRun->Outcome().Skipped, 1);
            EXPECT_EQ(FRun->Outcome().Imported, 0);
        } else {
            EXPECT_EQ(FHost.Texts().last(), CountLine(1));
            // The stored device plus the imported one; the cases that import start with a single
            // copy.
            EXPECT_EQ(Count("pz_serwis_urzadzenia"), 2);
            EXPECT_EQ(FRun->Outcome().Imported, 1);
        }
    }
}

// Three rows, the middle one a duplicate of the first. It shows that the duplicate test sees
// devices written earlier in the same run, before anything is committed.
TEST_P(TDeviceImportTest, ProgressFollowsThePositionAndRowsSeeEarlierRows)
{
    FHost.FirstRowText = QStringLiteral("5");
    // The second row repeats the first: a duplicate within the workbook.
    SetCells({Device("Orzeł", "Kocioł", "SN-1"), Device("Sokół", "Kocioł", "SN-1"),
              Device("Orzeł", "Piec", "SN-2")});
    ASSERT_EQ(ImportAndCommit(), QString());

    // The skipped row still uses up its number: the rows are 5, 6 and 7, and only 5 and 7 are
    // reported as imported. "Sokół" is missing from the log because the skipped row never gets as
    // far as its owner.
    EXPECT_EQ(FHost.Texts(),
              QStringList({Start, "Dodano podmiot: Orzeł", "Dodano podmiot: Termex", Imported(5),
                           "Urzadzenie \"Kocioł\" o numerze seryjnym: SN-1 znajduje się już w bazie danych - "
                           "pominięto.",
                           Imported(7), CountLine(2)}));
    // Each pair is the position, counted from 1, and the number of rows in the buffer. The first
    // row number has no influence on it.
    EXPECT_EQ(FHost.Progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(FRun->Outcome().Imported, 2);
    EXPECT_EQ(FRun->Outcome().Skipped, 1);
    // Entities and dictionary values made for the first row are found for the third.
    EXPECT_EQ(Count("pz_podmioty"), 2);
    EXPECT_EQ(Count("pz_slownik"), 2);
    EXPECT_EQ(Count("pz_serwis_urzadzenia"), 2);
}

// One entity in both roles: it is created once and its id is stored in both columns.
TEST_P(TDeviceImportTest, OwnerThatIsAlsoProducerIsLinkedTwice)
{
    TRow row = Device("Termex", "Kocioł", "SN-1");
    SetCells({row});
    ASSERT_EQ(ImportAndCommit(), QString());

    const QString entity = Value("SELECT id FROM pz_podmioty");
    const QString device = Value("SELECT id FROM pz_serwis_urzadzenia");
    EXPECT_EQ(Count("pz_podmioty"), 1);
    EXPECT_EQ(Rows("SELECT owner_id, producer_id FROM pz_serwis_urzadzenia"),
              std::vector<QStringList>({{entity, entity}}));
    // The links are not merged. Owner and producer each write one, so two equal rows are expected
    // here, whereas the register of linked objects holds the entity once.
    EXPECT_EQ(Count(QStringLiteral("pz_powiazania WHERE obiekta = 'SerwisUrzadzenie' AND rekorda = %1 AND "
                                   "obiektb = 'Podmiot' AND rekordb = %2")
                        .arg(device, entity)),
              2);
    EXPECT_EQ(Count("pz_powiazania_obiekty WHERE obiekt = 'Podmiot' AND rekord = " + entity), 1);
}

// Blank owner, producer, group or kind cells are not treated as missing: an empty text is searched
// for and, if not found, added. The second row has the same empty serial number as the first but
// another name, so it is no duplicate.
TEST_P(TDeviceImportTest, EmptyCellsAreLookedUpLikeAnyText)
{
    SetCells({{"Właściciel", "", "", "", "", "", "", "", "", ""},
              {"Drugi", "", "", "Piec", "", "", "", "", "", ""}});
    ASSERT_EQ(ImportAndCommit(), QString());

    EXPECT_EQ(FRun->Outcome().Imported, 2);
    // The empty name in the middle is the producer of the first row. The second row finds it again
    // and adds only its owner.
    EXPECT_EQ(Rows("SELECT nazwa FROM pz_podmioty ORDER BY id"),
              std::vector<QStringList>({{"Właściciel"}, {""}, {"Drugi"}}));
    // The empty value is stored once per container, since group and kind are looked up separately.
    EXPECT_EQ(
        Rows("SELECT kontener, nazwa FROM pz_slownik ORDER BY id"),
        std::vector<QStringList>({{"pz.serwis.urzadzenie.grupa", ""}, {"pz.serwis.urzadzenie.rodzaj", ""}}));
    // Equipment and annotations are the exception: an empty cell there writes no record.
    EXPECT_EQ(Count("pz_serwis_urzadzenia_wyposazenie"), 0);
    EXPECT_EQ(Count("pz_serwis_urzadzenia_adnotacje"), 0);
}

// Each cell is judged on its own, so a filled second cell must not depend on the first. Joining
// with the device shows that each piece of equipment went to the right one.
TEST_P(TDeviceImportTest, EachFilledEquipmentCellWritesItsRow)
{
    TRow secondOnly = Device("Orzeł", "Kocioł", "SN-1");
    secondOnly.Equipment2 = "Czujnik";
    TRow firstOnly = Device("Orzeł", "Piec", "SN-2");
    firstOnly.Equipment1 = "Sterownik";
    SetCells({secondOnly, firstOnly});
    ASSERT_EQ(ImportAndCommit(), QString());

    EXPECT_EQ(Rows("SELECT d.serial, w.name, w.count FROM pz_serwis_urzadzenia_wyposazenie w JOIN "
                   "pz_serwis_urzadzenia d ON d.id = w.service ORDER BY w.id"),
              std::vector<QStringList>({{"SN-1", "Czujnik", "1"}, {"SN-2", "Sterownik", "1"}}));
}

// Shows where the prefixed part of a row begins. The folder lookup, the duplicate test and the
// first lookup of the owner pass their error on as it is; from the first written record on, the
// prefix is added.
TEST_P(TDeviceImportTest, FailingLookupPassesOnUnprefixedUnlessARowsRecordsAreBeingWritten)
{
    struct TCase
    {
        const char* Table;
        bool Prefixed;
    };
    const TCase cases[] = {
        {"pz_mp_fat", false},            // the entities' folder
        {"pz_serwis_urzadzenia", false}, // the duplicate test
        {"pz_podmioty", false},          // the owner's lookup, before an entity is written
        {"pz_slownik", true},            // the group's lookup, while the device is written
        {"pz_powiazania_obiekty", true}, // a link end, while the new owner is written
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Table);
        // The table gives way to a view that has none of the columns the lookups compare:
        // each lookup fails in the database itself, before anything of the row is written.
        const QString kept = QStringLiteral("%1_kopia").arg(c.Table);
        Rename(c.Table, kept);
        Exec(QStringLiteral("CREATE VIEW %1 AS SELECT id FROM %2").arg(c.Table, kept));
        FHost.Lines.clear();
        SetCells({Device("Orzeł", "Kocioł", "SN-1")});

        const QString message = ImportAndCommit();
        EXPECT_FALSE(message.isEmpty());
        // The exact database text differs between the routes, so only the prefix and the number of
        // its occurrences are compared.
        EXPECT_EQ(message.startsWith(Prefix), c.Prefixed) << message.toStdString();
        EXPECT_EQ(message.count(QStringLiteral("Import zakończony")), c.Prefixed ? 1 : 0)
            << message.toStdString();
        EXPECT_FALSE(FHost.Texts().contains(Imported(1)));
        // The view has to go before the table can take its old name back. The devices are counted
        // after that, because until then the name may belong to the view.
        Exec(QStringLiteral("DROP VIEW %1").arg(c.Table));
        Rename(kept, c.Table);
        EXPECT_EQ(Count("pz_serwis_urzadzenia"), 0);
    }
}

// The database raises no error when a trigger swallows the insert, so the import has to notice by
// itself that no row was written and must not go on to write records for a device that does not
// exist.
TEST_P(TDeviceImportTest, DeviceInsertThatWritesNoRowFails)
{
    // An INSTEAD OF trigger that writes nothing: the stand-in T-SQL server of the test suite still
    // reports one row for such an insert (a known difference from SQL Server), so it cannot show
    // this case.
    if (IsSqlServer() && Value(QStringLiteral("SELECT @@VERSION")).contains(QStringLiteral("Babelfish")))
        GTEST_SKIP()
            << "the stand-in T-SQL server reports one row for an insert that an INSTEAD OF trigger drops";
    AddIgnoringTrigger(QStringLiteral("pz_serwis_urzadzenia"));
    FHost.FirstRowText = QStringLiteral("12");
    SetCells({Device("Orzeł", "Kocioł", "SN-1")});

    EXPECT_EQ(ImportAndCommit(), Prefix + QStringLiteral("Dodawanie urzadzenia zakonczone niepowodzeniem!"));
    // The failing row stays available after the error, as the number the user knows and not as the
    // position, which would be 1.
    EXPECT_EQ(FRun->RowInProgress(), 12);
    // Both entities were already added and logged when the device failed. The log keeps those
    // lines, while the tables below must be empty again.
    EXPECT_EQ(FHost.Texts().last(), "Dodano podmiot: Termex");
    for (const char* table : AllTables)
        EXPECT_EQ(Count(table), 0) << table;
}

// Makes one insert after another fail in the second row and checks that the first row, though
// fully imported, disappears as well: the whole run is one transaction.
TEST_P(TDeviceImportTest, FailureAtAnyStageRollsBackTheWholeRun)
{
    // The second row fails: each trigger picks a record that only the second row writes.
    const QString secondDevice =
        QStringLiteral("(SELECT id FROM pz_serwis_urzadzenia WHERE serial = 'SN-2')");
    struct TCase
    {
        const char* Table;
        QString Condition;
        bool InRow; // false: the folder set-up fails, before any row
    };
    // Without a condition the very first folder insert fails, which happens during set-up and so
    // before any row. The other cases name a value that only the second row brings in.
    const TCase cases[] = {
        {"pz_mp_fat", {}, false},
        {"pz_mp_fat", "{new}.nazwa = 'Sokół'", true},
        {"pz_podmioty", "{new}.nazwa = 'Sokół'", true},
        {"pz_slownik", "{new}.nazwa = 'Piece'", true},
        {"pz_serwis_urzadzenia", "{new}.serial = 'SN-2'", true},
        {"pz_serwis_urzadzenia_wyposazenie", "{new}.name = 'Czujnik'", true},
        {"pz_serwis_urzadzenia_adnotacje", "{new}.tresc = 'Uwagi 2'", true},
        {"pz_powiazania", "{new}.obiekta = 'SerwisUrzadzenie' AND {new}.rekorda IN " + secondDevice, true},
        {"pz_powiazania_obiekty", "{new}.obiekt = 'SerwisUrzadzenie' AND {new}.rekord IN " + secondDevice,
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Table);
        AddFailingTrigger(c.Table, QStringLiteral("odmowa <%1>").arg(c.Table), c.Condition);
        FHost.Lines.clear();
        TRow first = Device("Orzeł", "Kocioł", "SN-1");
        first.Annotation = "Uwagi";
        first.Equipment1 = "Sterownik";
        TRow second = Device("Sokół", "Piec", "SN-2");
        // Needs a group of its own. With the group of the first row, the dictionary value would be
        // found and the trigger on that table would never fire.
        second.Group = "Piece";
        second.Annotation = "Uwagi 2";
        second.Equipment1 = "Czujnik";
        SetCells({first, second});

        const QString message = ImportAndCommit();
        // The angle brackets in the trigger's text are there to show that a database message is
        // escaped before it reaches the user.
        EXPECT_TRUE(message.contains(QStringLiteral("odmowa &lt;%1&gt;").arg(c.Table)))
            << message.toStdString();
        // An entity is added inside the writing of a row, and both levels deal with errors. The
        // prefix must still appear once, not once per level.
        EXPECT_EQ(message.count(QStringLiteral("Import zakończony")), c.InRow ? 1 : 0)
            << message.toStdString();
        if (c.InRow) {
            EXPECT_TRUE(message.startsWith(Prefix)) << message.toStdString();
            EXPECT_EQ(FRun->RowInProgress(), 2);
            // The counter is not turned back with the transaction: it says how far the run got,
            // not what was kept.
            EXPECT_EQ(FRun->Outcome().Imported, 1);
            EXPECT_TRUE(FHost.Texts().contains(Imported(1)));
        } else {
            EXPECT_FALSE(FRun->RowInProgress());
            EXPECT_EQ(FHost.Texts(), QStringList({Start}));
        }
        EXPECT_FALSE(FHost.Texts().contains(Imported(2)));
        EXPECT_NE(FHost.Texts().last(), CountLine(1));
        for (const char* table : AllTables)
            EXPECT_EQ(Count(table), 0) << table;
        // Two cases use the same table and thus the same trigger name, and a trigger left behind
        // would also make the later cases fail at the wrong place.
        Exec(QStringLiteral("DROP TRIGGER fail_%1").arg(c.Table));
    }
}

// The stop flag takes effect only after a row has been imported, never in the middle of one and
// not after a skipped one. The rows done by then are kept.
TEST_P(TDeviceImportTest, StopIsHonouredAfterAnImportedRowOnly)
{
    struct TCase
    {
        const char* Label;
        QString RaiseOn; // the log line after which the operator presses Stop
        int Count;
    };
    // Raised during row 1, the flag lets that row finish and then ends the run. Raised by the line
    // that reports row 1, it still counts for that row. Raised on the duplicate in row 2, it waits
    // until row 3 is imported, which makes two devices.
    const TCase cases[] = {
        {"during a row", "Dodano podmiot: Orzeł", 1},
        {"before a duplicate", Imported(1), 1},
        {"on a duplicate",
         "Urzadzenie \"Kocioł\" o numerze seryjnym: SN-1 znajduje się już w bazie danych - "
         "pominięto.",
         2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        for (const char* table : AllTables)
            Exec(QStringLiteral("DELETE FROM %1").arg(table));
        FHost.Lines.clear();
        FHost.StopFlag = false;
        FHost.OnLine = [&](const TRecordingHost::TLine& line) {
            if (line.Text == c.RaiseOn)
                FHost.StopFlag = true;
        };
        SetCells({Device("Orzeł", "Kocioł", "SN-1"), Device("Orzeł", "Kocioł", "SN-1"),
                  Device("Orzeł", "Piec", "SN-2"), Device("Orzeł", "Grzejnik", "SN-3")});
        // Stopping is not an error: the message is empty and the imported rows are committed.
        ASSERT_EQ(ImportAndCommit(), QString());

        const QStringList texts = FHost.Texts();
        // Guards the slice below, which needs at least three lines.
        ASSERT_GE(texts.size(), 3);
        EXPECT_EQ(texts.mid(texts.size() - 3),
                  QStringList({Imported(c.Count == 1 ? 1 : 3), "Przerwano na życzenie użytkownika!",
                               CountLine(c.Count)}));
        EXPECT_EQ(Count("pz_serwis_urzadzenia"), c.Count);
    }
    // The handler refers to the current case by reference, so it must not outlive the loop.
    FHost.OnLine = nullptr;
}

// The text is read once per run and turned into a number before the start line is logged or a
// folder is made, so a bad value leaves neither log nor records.
TEST_P(TDeviceImportTest, FirstRowIsReadWhenTheStageBegins)
{
    struct TCase
    {
        QString Text;
        QString Error; // empty: imports, with the row number below
        int Row;
    };
    // A dollar sign introduces a hexadecimal number, so "$10" is 16, and a negative number is
    // accepted. Trailing characters make the whole text invalid, and the text quoted in the error
    // is escaped.
    const TCase cases[] = {
        {"7", {}, 7},
        {"$10", {}, 16},
        {"-2", {}, -2},
        {"7x", "'7x' is not a valid integer value", 0},
        {"<b>", "'&lt;b&gt;' is not a valid integer value", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        for (const char* table : AllTables)
            Exec(QStringLiteral("DELETE FROM %1").arg(table));
        FHost.Lines.clear();
        FHost.FirstRowReads = 0;
        FHost.FirstRowText = c.Text;
        SetCells({Device("Orzeł", "Kocioł", "SN-1")});
        EXPECT_EQ(ImportAndCommit(), c.Error);
        EXPECT_EQ(FHost.FirstRowReads, 1);
        if (c.Error.isEmpty()) {
            EXPECT_TRUE(FHost.Texts().contains(Imported(c.Row)));
        } else {
            EXPECT_TRUE(FHost.Lines.empty());
            EXPECT_EQ(Count("pz_mp_fat"), 0);
        }
    }
}

// The cells contain markup, quotes, SQL fragments, names that look like query parameters, and a
// character outside the Basic Multilingual Plane. They must reach the tables unchanged, while the
// log shows them escaped.
TEST_P(TDeviceImportTest, OutsideTextIsStoredAsDataAndShownEscaped)
{
    TRow row{.Owner = "<script>alert('x')</script>; DROP TABLE pz_podmioty; --",
             .Annotation = "Zażółć gęślą jaźń & <b>pogrubione</b>",
             .Date = "2024-05-17",
             .Name = "Kocioł \"Ł\" 'ź' <i>",
             .Serial = "SN;1' OR '1'='1",
             .Group = "Grupa ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ",
             .Producer = "Pro&Ducent",
             .Kind = "Rodzaj :nazwa",
             .Equipment1 = "Wyposażenie ':master'",
             .Equipment2 = "€ ✓ 𝄞"};
    // The same row twice: the second must be recognised as a duplicate, which shows that such
    // texts also compare correctly in a lookup, and it brings the name and serial number into a
    // log line.
    SetCells({row, row});
    ASSERT_EQ(ImportAndCommit(), QString());

    EXPECT_EQ(Value("SELECT nazwa FROM pz_podmioty ORDER BY id"), row.Owner);
    EXPECT_EQ(Rows("SELECT name, serial FROM pz_serwis_urzadzenia"),
              std::vector<QStringList>({{row.Name, row.Serial}}));
    EXPECT_EQ(Value("SELECT tresc FROM pz_serwis_urzadzenia_adnotacje"), row.Annotation);
    EXPECT_EQ(Rows("SELECT nazwa FROM pz_slownik ORDER BY id"),
              std::vector<QStringList>({{row.Group}, {row.Kind}}));
    EXPECT_EQ(Rows("SELECT name FROM pz_serwis_urzadzenia_wyposazenie ORDER BY id"),
              std::vector<QStringList>({{row.Equipment1}, {row.Equipment2}}));
    EXPECT_EQ(Value("SELECT nazwa FROM pz_mp_fat WHERE nazwa LIKE 'Pro%'"), "Pro&Ducent");

    // Markup characters and double quotes from the cells are escaped, apostrophes are not. The
    // plain quotes around the device name belong to the message itself, so they stay as they are.
    EXPECT_EQ(
        FHost.Texts(),
        QStringList({Start,
                     "Dodano podmiot: &lt;script&gt;alert('x')&lt;/script&gt;; DROP TABLE pz_podmioty; --",
                     "Dodano podmiot: Pro&amp;Ducent", Imported(1),
                     "Urzadzenie \"Kocioł &quot;Ł&quot; 'ź' &lt;i&gt;\" o numerze seryjnym: SN;1' OR '1'='1 "
                     "znajduje się już w bazie danych - pominięto.",
                     CountLine(1)}));
}

// Runs each test once per database route, so an expectation has to hold on all three unless the
// test itself makes an exception.
INSTANTIATE_TEST_SUITE_P(Routes, TDeviceImportTest,
                         ::testing::Values(TCrmRoute::Sqlite, TCrmRoute::SqliteOdbc, TCrmRoute::SqlServer),
                         RouteName);
