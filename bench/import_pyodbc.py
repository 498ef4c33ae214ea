#!/usr/bin/python3
"""The import as a plain Python script with pyodbc, against a SQL Server: the reference for
the SQL Server route of the benchmark table.

    import_pyodbc.py CELLS.tsv CONNECTION_STRING

CELLS.tsv is the cell buffer written by `bench_import --workbook FILE --dump-cells OUT`. The
statements are the import's own T-SQL texts (":name" written "?N"), issued in the same order
as bench/import_sqlite.py issues its SQLite forms, inside one transaction on an empty CRM
database; texts go as pyodbc sends them (NVARCHAR). Prints the rows and the seconds.
"""

import re
import sys
import time

import pyodbc

import import_sqlite


class TSql:
    """The import's statements as SQL Server receives them."""

    ROOT = "SELECT id FROM pz_mp_fat WHERE nazwa = 'Magazyn plików'"
    ENTITIES_FOLDER = "SELECT id FROM pz_mp_fat WHERE nazwa = 'Foldery podmiotów'"
    FOLDER_TAKEN = "SELECT TOP 1 id FROM pz_mp_fat WHERE parent = ?1 AND nazwa = ?2"
    FOLDER_INSERT = (
        "INSERT INTO [dbo].[pz_mp_fat] (usuniety, limit_poprzednich_wersji, rodzaj, nazwa, parent, content_id, "
        "rozmiar, datautworzenia, dodal, datadodania, modyfikowal, datamodyfikacji, otwieral, dataotwarcia, "
        "cechy, pzr_read, pzr_write, pzr_del, db) VALUES('Nie', 0, 'Folder', ?1, ?2, 0, 0, GETDATE(), 1, "
        "GETDATE(), 0, NULL, 0, NULL, NULL, 1, 1, 1,1)")
    IDENTITY = "SELECT @@IDENTITY;"
    DUPLICATE = "SELECT id FROM pz_serwis_urzadzenia WHERE usuniety = 'Nie' AND serial = ?1 AND name = ?2"
    ENTITY_LOOKUP = "SELECT id FROM [dbo].[pz_podmioty] WHERE (nazwa = ?1 OR nazwa_wew = ?1) AND usuniety = 'Nie'"
    ENTITY_INSERT = (
        "INSERT INTO [dbo].[pz_podmioty] (nazwa ,nazwa_wew,usuniety, pzr_read, pzr_write, pzr_del, dodal, "
        "datadodania, poziomz) VALUES(?1, ?2, 'Nie', 1, 1, 1, 1, GETDATE(), 'Brak danych');")
    DICTIONARY_LOOKUP = "SELECT id FROM [dbo].[pz_slownik] WHERE (kontener=?1) AND (nazwa=?2)"
    DICTIONARY_INSERT = "INSERT INTO [dbo].[pz_slownik] (kontener, nazwa, dom, ukryty) VALUES (?1,?2,'Nie',0)"
    DEVICE = (
        "INSERT INTO pz_serwis_urzadzenia (usuniety, dodal, datadodania, pzr_read, pzr_write, pzr_del, "
        "owner_id, owner_object, enduser_id, enduser_object, paymaster_id, paymaster_object, producer_id, "
        "producer_object, name, purchasedate, serial, cluster, type) VALUES ('Nie', 1, GETDATE(), 1, 1, 1, "
        "?1, 'Podmiot', ?1, 'Podmiot', ?1, 'Podmiot', ?2, 'Podmiot', ?3, ?4, ?5, ?6, ?7);")
    EQUIPMENT = "INSERT INTO pz_serwis_urzadzenia_wyposazenie (service, name, count ) VALUES (?1, ?2, 1);"
    ANNOTATION = (
        "INSERT INTO pz_serwis_urzadzenia_adnotacje (master_id, tresc, dodal, datadodania) VALUES "
        "(?1, ?2, 1, GETDATE());")
    LINK_INSERT = (
        "INSERT INTO pz_powiazania (obiekta, rekorda, obiektb, rekordb, data, powiazal, info, pusuniete) "
        "VALUES(?1, ?2, ?3, ?4, GETDATE(), 1, '',0)")
    END_LOOKUP = "SELECT TOP 1 rekord FROM pz_powiazania_obiekty WHERE obiekt = ?1 AND rekord = ?2"
    END_INSERT = (
        "INSERT INTO pz_powiazania_obiekty (rekord, obiekt, dodal, datadodania, usuniety) VALUES(?1, ?2, 1, "
        "GETDATE(), 'Nie')")

    @staticmethod
    def begin(db):
        pass  # pyodbc opens the transaction itself (autocommit off)

    @staticmethod
    def commit(db):
        db.commit()


class NumberedCursor:
    """A pyodbc cursor that takes "?N" markers: each becomes "?" with the N-th value."""

    def __init__(self, connection):
        self.connection = connection
        self.cursor = connection.cursor()
        self.texts = {}

    def execute(self, sql, params=()):
        if sql not in self.texts:
            order = [int(n) - 1 for n in re.findall(r"\?(\d+)", sql)]
            self.texts[sql] = (re.sub(r"\?\d+", "?", sql), order)
        text, order = self.texts[sql]
        self.cursor.execute(text, *[params[i] for i in order])
        return self

    def fetchall(self):
        return self.cursor.fetchall() if self.cursor.description else []

    @property
    def rowcount(self):
        return self.cursor.rowcount

    def commit(self):
        self.connection.commit()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: import_pyodbc.py CELLS.tsv CONNECTION_STRING")
    rows = import_sqlite.read_cells(sys.argv[1])
    connection = pyodbc.connect(sys.argv[2], autocommit=False)
    start = time.perf_counter()
    import_sqlite.Import(NumberedCursor(connection), TSql).run(rows)
    seconds = time.perf_counter() - start
    connection.close()
    print("rows %d" % len(rows))
    print("pyodbc seconds %.6f" % seconds)


if __name__ == "__main__":
    main()
