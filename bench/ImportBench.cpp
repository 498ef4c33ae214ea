// Speed of the import stage on the embedded database, beside a plain loop that issues the
// same statements through the SQLite C API, each prepared once.
//
//   bench_import [repetitions] [import|plain]
//   bench_import --workbook FILE [--runs N] [--dump-cells OUT]
//
// For 6,554 and 65,535 buffered rows it prints the rows per second of both, their ratio and
// how the time grows with the rows. Each figure is the best of the repetitions (3 unless
// given), every repetition on a fresh database file. Naming one side runs only that side
// (for a profiler).
//
// With --workbook the rows come from a workbook, read by the loader as a run reads them: the
// plain loop runs on them N times (default 5, each on a fresh file) and prints its median;
// --dump-cells also writes the cell buffer to OUT, one row per line, the ten texts separated
// by tabs (backslash, tab, line feed and carriage return escaped as \\, \t, \n, \r), so
// that other programs can issue the same statements on the same rows.

#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "worker/ImportRun.h"
#include "worker/RunHost.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Host of a run without a window. What the run posts is dropped, except that message lines are
// counted, and no stop is ever reported, so a measurement is not cut short through the host.
// FirstRow is the text handed out as the first row; the workbook mode sets it to 1.
class TQuietHost : public TRunHost
{
public:
    void RunStarted() override {}
    void RunFinished() override {}
    void PostMessageLine(const QString&, TMessageColor) override { ++Lines; }
    void PostErrorBox(const QString&) override {}
    QString ReadFirstRowText() override { return FirstRow; }
    bool IsStopRequested() override { return false; }
    void PostProgress(int, int) override {}

    int Lines = 0;
    QString FirstRow = QStringLiteral("2");
};

// A realistic buffer: a few hundred owners, a few dozen producers, a dozen groups and kinds,
// half the rows with equipment and an annotation, about one row in fifty a duplicate.
QStringList MakeCells(int rows)
{
    // The fixed seed gives the same cells for a given row count at every start of the program, so
    // figures from separate runs can be compared.
    std::mt19937 random(20240517);
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    QStringList cells;
    cells.reserve(qsizetype(rows) * 10);
    std::vector<std::pair<QString, QString>> devices;
    for (int r = 0; r < rows; ++r) {
        QString name;
        QString serial;
        // Copies name and serial together, since the duplicate query asks for both. The list holds
        // only new pairs; while it is empty, as at the first row, pick must not be called with its
        // size, which would divide by zero.
        if (!devices.empty() && pick(50) == 0) {
            const auto& earlier = devices[size_t(pick(int(devices.size())))];
            name = earlier.first;
            serial = earlier.second;
        } else {
            name = QStringLiteral("Kocioł kondensacyjny model %1").arg(pick(400));
            // The row number makes every new serial different: row 12 gives SN-0000012- and a
            // number below 10000. So only the copied pairs are duplicates.
            serial = QStringLiteral("SN-%1-%2").arg(r, 7, 10, QLatin1Char('0')).arg(pick(10000));
            devices.emplace_back(name, serial);
        }
        // One draw decides the annotation and both pieces of equipment, so a row has all three or
        // none.
        const bool extras = pick(2) == 0;
        // Ten cells per row: owner, annotation, purchase date, name, serial, group, producer, kind
        // and two pieces of equipment. TPlainImport::Run finds them by these offsets, so a change
        // of order here has to be made there too.
        cells << QStringLiteral("Przedsiębiorstwo Usługowe „Żuraw” nr %1 sp. z o.o.").arg(pick(300))
              << (extras ? QStringLiteral("Przegląd gwarancyjny, wymiana uszczelek (zlecenie %1)").arg(r)
                         : QString())
              << QStringLiteral("2023-%1-%2")
                     .arg(1 + pick(12), 2, 10, QLatin1Char('0'))
                     .arg(1 + pick(28), 2, 10, QLatin1Char('0'))
              << name << serial << QStringLiteral("Grupa urządzeń %1").arg(pick(12))
              << QStringLiteral("Producent Łódź %1").arg(pick(40))
              << QStringLiteral("Rodzaj %1").arg(pick(12))
              << (extras ? QStringLiteral("Sterownik pokojowy") : QString())
              << (extras ? QStringLiteral("Czujnik temperatury zewnętrznej") : QString());
    }
    return cells;
}

// A new database file with the CRM's tables, made by the database layer.
void CreateDatabase(const QString& path)
{
    TDbConnection connection;
    connection.SetServer(QStringLiteral("sqlite:") + path);
    connection.Connect();
    connection.Disconnect();
}

// Returns the seconds from StartTransaction through Commit. Filling the buffer and connecting,
// which also makes the tables of a new file, stay outside the clock, just as CreateDatabase does
// in RunPlain.
double RunLayer(const QStringList& cells, const QString& path)
{
    TQuietHost host;
    TImportRun run(host);
    run.Cells() = cells;
    run.Connection().SetServer(QStringLiteral("sqlite:") + path);
    run.Connection().Connect();
    QElapsedTimer timer;
    timer.start();
    run.Connection().StartTransaction();
    run.ImportDevices();
    run.Connection().Commit();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    run.Connection().Disconnect();
    return seconds;
}

// Statements that the plain loop has issued (the import issues the same ones).
qint64 GStatementsRun = 0;

// The plain loop: the statements of the import in their SQLite form, on the C API.
class TPlainImport
{
public:
    // Opens only a file that exists, because SQLITE_OPEN_CREATE is not given; CreateDatabase has
    // to run first.
    explicit TPlainImport(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the database");
    }
    // The statements go before the connection, since sqlite3_close refuses to close while one is
    // left. Slots that were never prepared are null, which sqlite3_finalize ignores. If Run has
    // thrown, closing rolls back its open transaction.
    ~TPlainImport()
    {
        for (sqlite3_stmt* statement : FStatements)
            sqlite3_finalize(statement);
        sqlite3_close(FDb);
    }

    // Imports the buffer in one transaction: it settles the folder for entities, then takes ten
    // cells at a time through the duplicate check, the entities, the device and what hangs on it.
    // The size of cells must be a multiple of ten. An exception leaves before COMMIT, so no row of
    // a failed run is kept.
    void Run(const QStringList& cells)
    {
        Check(sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr));
        qint32 entities;
        // Exactly one folder must match; with none or several, a new root and subfolder are made.
        // The root's id is copied because the next Query overwrites FFirst.
        if (Query(Root) == 1) {
            const qint32 root = FFirst;
            entities = Query(EntitiesFolder) == 1 ? FFirst : AddFolder(root, "Foldery podmiotów");
        } else {
            entities = AddFolder(AddFolder(0, "Magazyn plików"), "Foldery podmiotów");
        }

        for (qsizetype position = 0; position < cells.size(); position += 10) {
            const QByteArray name = cells[position + 3].toUtf8();
            const QByteArray serial = cells[position + 4].toUtf8();
            // The query takes the serial as ?1 and the name as ?2, the reverse of their order in
            // the buffer. It also sees rows inserted earlier in this transaction, so the second of
            // two equal rows in one buffer is skipped.
            Text(Duplicate, 1, serial);
            Text(Duplicate, 2, name);
            if (Query(Duplicate) > 0)
                continue;
            // Owner and producer live in the same table: a name that serves as both gets one id,
            // as the second call finds what the first inserted.
            const qint32 owner = FindOrAddEntity(cells[position].toUtf8(), entities);
            const qint32 producer = FindOrAddEntity(cells[position + 6].toUtf8(), entities);
            Int(Device, 1, owner);
            Int(Device, 2, producer);
            Text(Device, 3, name);
            Text(Device, 4, cells[position + 2].toUtf8());
            Text(Device, 5, serial);
            // The dictionary id is found before Int binds it. That search runs other statements,
            // which leave the values already bound to Device alone.
            Int(Device, 6,
                FindOrAddDictionaryValue("pz.serwis.urzadzenie.grupa", cells[position + 5].toUtf8()));
            Int(Device, 7,
                FindOrAddDictionaryValue("pz.serwis.urzadzenie.rodzaj", cells[position + 7].toUtf8()));
            if (Execute(Device) != 1)
                throw std::runtime_error("device insert");
            // Has to come before any other insert, because last_insert_rowid() gives the newest
            // row of the connection, whatever its table. The id is copied since the calls below
            // overwrite FFirst.
            Query(Identity);
            const qint32 device = FFirst;
            for (const qsizetype k : {8, 9}) {
                if (cells[position + k].isEmpty())
                    continue;
                Int(Equipment, 1, device);
                Text(Equipment, 2, cells[position + k].toUtf8());
                Execute(Equipment);
            }
            if (!cells[position + 1].isEmpty()) {
                Int(Annotation, 1, device);
                Text(Annotation, 2, cells[position + 1].toUtf8());
                Execute(Annotation);
            }
            // The first call enters the device among the linked objects, and the second finds it
            // there.
            AddLink("SerwisUrzadzenie", device, "Podmiot", owner);
            AddLink("SerwisUrzadzenie", device, "Podmiot", producer);
        }
        Check(sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr));
    }

private:
    // Each value is an index into both Texts and FStatements, so a new statement needs the same
    // position here and in Texts. StatementCount stays last, as it sizes both arrays.
    enum TStatement
    {
        Root,
        EntitiesFolder,
        FolderTaken,
        FolderInsert,
        Identity,
        Duplicate,
        EntityLookup,
        EntityInsert,
        DictionaryLookup,
        DictionaryInsert,
        Device,
        Equipment,
        Annotation,
        LinkInsert,
        EndLookup,
        EndInsert,
        StatementCount
    };

    // A numbered parameter may occur more than once and is bound once: in the device insert ?1
    // fills owner, end user and paymaster, and in the entity lookup it is compared with both name
    // columns.
    static constexpr const char* Texts[StatementCount] = {
        "SELECT id FROM pz_mp_fat WHERE nazwa = 'Magazyn plików'",
        "SELECT id FROM pz_mp_fat WHERE nazwa = 'Foldery podmiotów'",
        "SELECT id FROM pz_mp_fat WHERE parent = ?1 AND nazwa = ?2 LIMIT 1",
        "INSERT INTO pz_mp_fat (usuniety, limit_poprzednich_wersji, rodzaj, nazwa, parent, content_id, "
        "rozmiar, "
        "datautworzenia, dodal, datadodania, modyfikowal, datamodyfikacji, otwieral, dataotwarcia, cechy, "
        "pzr_read, "
        "pzr_write, pzr_del, db) VALUES('Nie', 0, 'Folder', ?1, ?2, 0, 0, "
        "strftime('%Y-%m-%d %H:%M:%f','now','localtime'), 1, strftime('%Y-%m-%d "
        "%H:%M:%f','now','localtime'), 0, "
        "NULL, 0, NULL, NULL, 1, 1, 1,1)",
        "SELECT last_insert_rowid()",
        "SELECT id FROM pz_serwis_urzadzenia WHERE usuniety = 'Nie' AND serial = ?1 AND name = ?2",
        "SELECT id FROM pz_podmioty WHERE (nazwa = ?1 OR nazwa_wew = ?1) AND usuniety = 'Nie'",
        "INSERT INTO pz_podmioty (nazwa ,nazwa_wew,usuniety, pzr_read, pzr_write, pzr_del, dodal, "
        "datadodania, "
        "poziomz) VALUES(?1, ?2, 'Nie', 1, 1, 1, 1, strftime('%Y-%m-%d %H:%M:%f','now','localtime'), 'Brak "
        "danych');",
        "SELECT id FROM pz_slownik WHERE (kontener=?1) AND (nazwa=?2)",
        "INSERT INTO pz_slownik (kontener, nazwa, dom, ukryty) VALUES (?1,?2,'Nie',0)",
        "INSERT INTO pz_serwis_urzadzenia (usuniety, dodal, datadodania, pzr_read, pzr_write, pzr_del, "
        "owner_id, "
        "owner_object, enduser_id, enduser_object, paymaster_id, paymaster_object, producer_id, "
        "producer_object, "
        "name, purchasedate, serial, cluster, type) VALUES ('Nie', 1, "
        "strftime('%Y-%m-%d %H:%M:%f','now','localtime'), 1, 1, 1, ?1, 'Podmiot', ?1, 'Podmiot', ?1, "
        "'Podmiot', "
        "?2, 'Podmiot', ?3, ?4, ?5, ?6, ?7);",
        "INSERT INTO pz_serwis_urzadzenia_wyposazenie (service, name, count ) VALUES (?1, ?2, 1);",
        "INSERT INTO pz_serwis_urzadzenia_adnotacje (master_id, tresc, dodal, datadodania) VALUES (?1, ?2, "
        "1, "
        "strftime('%Y-%m-%d %H:%M:%f','now','localtime'));",
        "INSERT INTO pz_powiazania (obiekta, rekorda, obiektb, rekordb, data, powiazal, info, pusuniete) "
        "VALUES(?1, ?2, ?3, ?4, strftime('%Y-%m-%d %H:%M:%f','now','localtime'), 1, '',0)",
        "SELECT rekord FROM pz_powiazania_obiekty WHERE obiekt = ?1 AND rekord = ?2 LIMIT 1",
        "INSERT INTO pz_powiazania_obiekty (rekord, obiekt, dodal, datadodania, usuniety) VALUES(?1, ?2, 1, "
        "strftime('%Y-%m-%d %H:%M:%f','now','localtime'), 'Nie')",
    };

    void Check(int result)
    {
        if (result != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(FDb));
    }

    // Prepares a statement at its first use and keeps it until the destructor. The local is a
    // reference to the slot, so the prepared pointer lands in FStatements and later calls return
    // it directly.
    sqlite3_stmt* Statement(TStatement which)
    {
        sqlite3_stmt*& statement = FStatements[which];
        if (!statement)
            Check(sqlite3_prepare_v3(FDb, Texts[which], -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
        return statement;
    }

    // Callers pass temporaries such as the result of toUtf8(), which are gone before the statement
    // runs. SQLITE_TRANSIENT makes SQLite copy the bytes during the call.
    void Text(TStatement which, int index, const QByteArray& value)
    {
        Check(sqlite3_bind_text(Statement(which), index, value.constData(), int(value.size()),
                                SQLITE_TRANSIENT));
    }
    // For string literals only: SQLITE_STATIC makes no copy, so the text must stay valid until the
    // statement has run. The length -1 reads up to the terminating zero.
    void Text(TStatement which, int index, const char* value)
    {
        Check(sqlite3_bind_text(Statement(which), index, value, -1, SQLITE_STATIC));
    }
    void Int(TStatement which, int index, qint32 value)
    {
        Check(sqlite3_bind_int(Statement(which), index, value));
    }

    // Steps through the whole result; returns its rows and keeps the first column of the first.
    int Query(TStatement which)
    {
        ++GStatementsRun;
        sqlite3_stmt* statement = Statement(which);
        int rows = 0;
        // A query without rows leaves 0 here and not the id of an earlier query.
        FFirst = 0;
        int result;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            if (rows++ == 0)
                FFirst = sqlite3_column_int(statement, 0);
        }
        if (result != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(FDb));
        // A reset makes the statement ready to run again but keeps its bound values, so they are
        // cleared separately. A parameter that the next caller does not bind is then NULL and not
        // the value of an earlier row.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return rows;
    }

    int Execute(TStatement which)
    {
        ++GStatementsRun;
        sqlite3_stmt* statement = Statement(which);
        if (sqlite3_step(statement) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(FDb));
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        // The number of rows the insert added. Run checks it for the device alone and gives up
        // when it is not 1.
        return sqlite3_changes(FDb);
    }

    // Adds a folder under parent with a name not yet taken there and returns its id. The number is
    // put after the base name each time, so "A/B" becomes "AB", then "AB (1)", then "AB (2)" until
    // the lookup finds no row.
    qint32 AddFolder(qint32 parent, const QByteArray& name)
    {
        // Cut while still a QString, so the limit counts UTF-16 units and not UTF-8 bytes, of
        // which a Polish letter takes two.
        QByteArray base = QString::fromUtf8(name).left(255).toUtf8();
        for (const char removed : {'/', '\\', ':', '*', '"', '<', '>', '|'})
            base.replace(removed, QByteArray());
        QByteArray candidate = base;
        for (int counter = 1;; ++counter) {
            Int(FolderTaken, 1, parent);
            Text(FolderTaken, 2, candidate);
            if (Query(FolderTaken) == 0)
                break;
            candidate = base + " (" + QByteArray::number(counter) + ")";
        }
        Text(FolderInsert, 1, candidate);
        Int(FolderInsert, 2, parent);
        Execute(FolderInsert);
        Query(Identity);
        return FFirst;
    }

    // Returns the id of the entity with this name, adding it when the lookup finds none. A known
    // name costs one statement. A new one costs up to 11 when its folder name is free: three here,
    // three in AddFolder and five in AddLink.
    qint32 FindOrAddEntity(const QByteArray& name, qint32 folder)
    {
        Text(EntityLookup, 1, name);
        if (Query(EntityLookup) > 0)
            return FFirst;
        Text(EntityInsert, 1, name);
        Text(EntityInsert, 2, name);
        Execute(EntityInsert);
        Query(Identity);
        // Copied before AddFolder runs, which leaves the id of the folder in FFirst.
        const qint32 entity = FFirst;
        AddLink("Podmiot", entity, "Folder", AddFolder(folder, name));
        return entity;
    }

    // The same value may stand in several dictionaries, so the lookup and the insert both name the
    // dictionary as well as the value.
    qint32 FindOrAddDictionaryValue(const char* dictionary, const QByteArray& value)
    {
        Text(DictionaryLookup, 1, dictionary);
        Text(DictionaryLookup, 2, value);
        if (Query(DictionaryLookup) > 0)
            return FFirst;
        Text(DictionaryInsert, 1, dictionary);
        Text(DictionaryInsert, 2, value);
        Execute(DictionaryInsert);
        Query(Identity);
        return FFirst;
    }

    // Looks first and inserts only when the object has no entry, so an entity shared by many
    // devices is entered once.
    void EnsureObjectEntry(const char* kind, qint32 id)
    {
        Text(EndLookup, 1, kind);
        Int(EndLookup, 2, id);
        if (Query(EndLookup) > 0)
            return;
        Int(EndInsert, 1, id);
        Text(EndInsert, 2, kind);
        Execute(EndInsert);
    }

    // Inserts the link, then makes sure that both ends have an object entry. This takes three
    // statements when both are known and five when both are new.
    void AddLink(const char* kindA, qint32 idA, const char* kindB, qint32 idB)
    {
        Text(LinkInsert, 1, kindA);
        Int(LinkInsert, 2, idA);
        Text(LinkInsert, 3, kindB);
        Int(LinkInsert, 4, idB);
        Execute(LinkInsert);
        EnsureObjectEntry(kindA, idA);
        EnsureObjectEntry(kindB, idB);
    }

    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStatements[StatementCount] = {};
    // First column of the first row of the latest Query, 0 without rows. Each Query overwrites it,
    // so a value needed later has to be copied.
    qint32 FFirst = 0;
};

// Returns the seconds that Run takes, BEGIN and COMMIT included. Making the tables and opening the
// file are not timed, but preparing the statements is, since each is prepared when Run first needs
// it.
double RunPlain(const QStringList& cells, const QString& path)
{
    CreateDatabase(path);
    TPlainImport plain(path);
    QElapsedTimer timer;
    timer.start();
    plain.Run(cells);
    return double(timer.nsecsElapsed()) / 1e9;
}

// Keeps a cell on one line and free of tabs, so a tab in the dump always separates cells. The
// backslash is doubled to keep the text reversible: a real tab is written as \t, but a backslash
// followed by t as \\t. Bytes of multi-byte UTF-8 characters never equal these ASCII characters
// and pass unchanged.
QByteArray EscapeCell(const QString& text)
{
    QByteArray bytes;
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\\':
            bytes += "\\\\";
            break;
        case '\t':
            bytes += "\\t";
            break;
        case '\n':
            bytes += "\\n";
            break;
        case '\r':
            bytes += "\\r";
            break;
        default:
            bytes += c;
        }
    }
    return bytes;
}

// bench_import --workbook FILE [--runs N] [--dump-cells OUT]
int RunOnWorkbook(const QStringList& arguments)
{
    QString workbook;
    QString dump;
    int runs = 5;
    // Options are taken in pairs of name and value. A last word without a value is not read here,
    // but the odd count then leads to the usage text.
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--workbook"))
            workbook = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--runs"))
            runs = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--dump-cells"))
            dump = arguments[i + 1];
    }
    if (workbook.isEmpty() || arguments.size() % 2 != 0) {
        std::fprintf(stderr, "usage: bench_import --workbook FILE [--runs N] [--dump-cells OUT]\n");
        return 2;
    }
    QTemporaryDir dir;
    try {
        TQuietHost host;
        // Set before LoadWorkbook, as the host's text stands in for the field an operator would
        // fill in.
        host.FirstRow = QStringLiteral("1");
        TImportRun run(host);
        run.SetFileName(workbook);
        run.LoadWorkbook();
        const QStringList cells = run.Cells();
        if (!dump.isEmpty()) {
            QFile out(dump);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error("cannot write the cell dump");
            for (qsizetype position = 0; position < cells.size(); position += 10) {
                QByteArray line;
                // Puts a tab before every cell but the first, giving nine tabs per line.
                for (qsizetype k = 0; k < 10; ++k)
                    line += (k ? "\t" : "") + EscapeCell(cells[position + k]);
                out.write(line + '\n');
            }
        }
        std::vector<double> times;
        qint64 statements = 0;
        for (int r = 0; r < runs; ++r) {
            // Counted afresh in each run. Every run has the same cells and a new file, so the
            // count of the last one holds for all of them. BEGIN and COMMIT are not in it.
            GStatementsRun = 0;
            times.push_back(RunPlain(cells, dir.filePath(QStringLiteral("plain%1.sqlite").arg(r))));
            statements = GStatementsRun;
        }
        // Sorting puts the best time first and the median in the middle: index 2 of 5 runs. With
        // an even number, such as 4, index 2 is the upper of the two middle times.
        std::sort(times.begin(), times.end());
        std::printf("rows %lld\nstatements %lld\nplain seconds median %.6f best %.6f over %d runs\n",
                    static_cast<long long>(cells.size() / 10), static_cast<long long>(statements),
                    times[times.size() / 2], times.front(), runs);
    } catch (const TImportError& error) {
        // TImportError is itself a std::exception, so its handler has to stand before the general
        // one to be reached.
        std::fprintf(stderr, "loading failed: %s\n", error.Message().toUtf8().constData());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plain loop failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

// The best time of each side in seconds for one number of rows.
struct TFigures
{
    int Rows;
    double Layer;
    double Plain;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // This mode has its own arguments, so it branches off before argv[1] is read as a number;
    // mid(1) drops the program's name.
    if (argc > 1 && std::string(argv[1]) == "--workbook")
        return RunOnWorkbook(application.arguments().mid(1));
    // A first argument that is not a number, or is below 1, gives one repetition, as atoi returns
    // 0 for plain text.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    if (!only.empty() && only != "import" && only != "plain") {
        std::fprintf(stderr, "usage: bench_import [repetitions] [import|plain]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    std::vector<TFigures> figures;
    int file = 0;
    try {
        for (const int rows : {6554, 65535}) {
            const QStringList cells = MakeCells(rows);
            // The starting times are far above any real one, so the first measurement replaces
            // them in std::min.
            TFigures f{rows, 1e300, 1e300};
            for (int r = 0; r < repetitions; ++r) {
                // The counter is shared by both sides and never reset, so every measurement gets a
                // new file: layer1, plain2, layer3 and so on.
                if (only != "plain")
                    f.Layer = std::min(
                        f.Layer, RunLayer(cells, dir.filePath(QStringLiteral("layer%1.sqlite").arg(++file))));
                if (only != "import")
                    f.Plain = std::min(
                        f.Plain, RunPlain(cells, dir.filePath(QStringLiteral("plain%1.sqlite").arg(++file))));
            }
            figures.push_back(f);
        }
    } catch (const TImportError& error) {
        std::fprintf(stderr, "import failed: %s\n", error.Message().toUtf8().constData());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plain loop failed: %s\n", error.what());
        return 1;
    }

    // Both rates are for the same rows, so their ratio is the plain time divided by the import
    // time: 1.6 s against 2.0 s gives 0.80, an import at 80 percent of the plain speed.
    std::printf("%8s %14s %14s %12s\n", "rows", "import rows/s", "plain rows/s", "import/plain");
    for (const TFigures& f : figures)
        std::printf("%8d %14.0f %14.0f %12.2f\n", f.Rows, f.Rows / f.Layer, f.Rows / f.Plain,
                    f.Plain / f.Layer);
    // Index 0 holds the 6,554 rows and index 1 the 65,535, ten times as many, so time that grows
    // in step with the rows gives a figure of about 10.
    std::printf("time 65535 / time 6554: import %.2f, plain %.2f (target for the import <= 11)\n",
                figures[1].Layer / figures[0].Layer, figures[1].Plain / figures[0].Plain);
    std::printf("import/plain at 65535 rows: %.2f (target >= 0.8)\n", figures[1].Plain / figures[1].Layer);
    return 0;
}
