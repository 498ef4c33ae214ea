#!/usr/bin/python3
"""The import as a plain Python script with the standard sqlite3 module.

    import_sqlite.py CELLS.tsv SCHEMA.sql RUNS

CELLS.tsv is the cell buffer written by `bench_import --workbook FILE --dump-cells OUT`.
Each run makes a fresh database from SCHEMA.sql and issues the same statements, in the same
order, as the plain C loop of bench_import (the module keeps each statement prepared in its
cache). Prints the rows and the median seconds of the import itself.
"""

import os
import sqlite3
import statistics
import sys
import tempfile
import time

NOW = "strftime('%Y-%m-%d %H:%M:%f','now','localtime')"
ROOT = "SELECT id FROM pz_mp_fat WHERE nazwa = 'Magazyn plików'"
ENTITIES_FOLDER = "SELECT id FROM pz_mp_fat WHERE nazwa = 'Foldery podmiotów'"
FOLDER_TAKEN = "SELECT id FROM pz_mp_fat WHERE parent = ?1 AND nazwa = ?2 LIMIT 1"
FOLDER_INSERT = (
    "INSERT INTO pz_mp_fat (usuniety, limit_poprzednich_wersji, rodzaj, nazwa, parent, content_id, "
    "rozmiar, datautworzenia, dodal, datadodania, modyfikowal, datamodyfikacji, otwieral, dataotwarcia, "
    "cechy, pzr_read, pzr_write, pzr_del, db) VALUES('Nie', 0, 'Folder', ?1, ?2, 0, 0, "
    + NOW + ", 1, " + NOW + ", 0, NULL, 0, NULL, NULL, 1, 1, 1,1)")
IDENTITY = "SELECT last_insert_rowid()"
DUPLICATE = "SELECT id FROM pz_serwis_urzadzenia WHERE usuniety = 'Nie' AND serial = ?1 AND name = ?2"
ENTITY_LOOKUP = "SELECT id FROM pz_podmioty WHERE (nazwa = ?1 OR nazwa_wew = ?1) AND usuniety = 'Nie'"
ENTITY_INSERT = (
    "INSERT INTO pz_podmioty (nazwa ,nazwa_wew,usuniety, pzr_read, pzr_write, pzr_del, dodal, "
    "datadodania, poziomz) VALUES(?1, ?2, 'Nie', 1, 1, 1, 1, " + NOW + ", 'Brak danych');")
DICTIONARY_LOOKUP = "SELECT id FROM pz_slownik WHERE (kontener=?1) AND (nazwa=?2)"
DICTIONARY_INSERT = "INSERT INTO pz_slownik (kontener, nazwa, dom, ukryty) VALUES (?1,?2,'Nie',0)"
DEVICE = (
    "INSERT INTO pz_serwis_urzadzenia (usuniety, dodal, datadodania, pzr_read, pzr_write, pzr_del, "
    "owner_id, owner_object, enduser_id, enduser_object, paymaster_id, paymaster_object, producer_id, "
    "producer_object, name, purchasedate, serial, cluster, type) VALUES ('Nie', 1, "
    + NOW + ", 1, 1, 1, ?1, 'Podmiot', ?1, 'Podmiot', ?1, 'Podmiot', ?2, 'Podmiot', ?3, ?4, ?5, ?6, ?7);")
EQUIPMENT = "INSERT INTO pz_serwis_urzadzenia_wyposazenie (service, name, count ) VALUES (?1, ?2, 1);"
ANNOTATION = (
    "INSERT INTO pz_serwis_urzadzenia_adnotacje (master_id, tresc, dodal, datadodania) VALUES (?1, ?2, 1, "
    + NOW + ");")
LINK_INSERT = (
    "INSERT INTO pz_powiazania (obiekta, rekorda, obiektb, rekordb, data, powiazal, info, pusuniete) "
    "VALUES(?1, ?2, ?3, ?4, " + NOW + ", 1, '',0)")
END_LOOKUP = "SELECT rekord FROM pz_powiazania_obiekty WHERE obiekt = ?1 AND rekord = ?2 LIMIT 1"
END_INSERT = (
    "INSERT INTO pz_powiazania_obiekty (rekord, obiekt, dodal, datadodania, usuniety) VALUES(?1, ?2, 1, "
    + NOW + ", 'Nie')")

def begin(db):
    db.execute("BEGIN")


def commit(db):
    db.execute("COMMIT")


REMOVED = '/\\:*"<>|'


def unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append({"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}[text[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_cells(path):
    with open(path, encoding="utf-8", newline="\n") as f:
        return [[unescape(cell) for cell in line.rstrip("\n").split("\t")] for line in f]


class Import:
    """The import's algorithm over a DB-API connection or cursor `db`; `sql` holds the
    statements in the database's dialect (this module's own, for SQLite), with ?N markers."""

    def __init__(self, db, sql=sys.modules[__name__]):
        self.db = db
        self.sql = sql

    def query(self, sql, *params):
        rows = self.db.execute(sql, params).fetchall()
        return len(rows), (rows[0][0] if rows and rows[0][0] is not None else 0)

    def execute(self, sql, *params):
        return self.db.execute(sql, params).rowcount

    def identity(self):
        return self.query(self.sql.IDENTITY)[1]

    def add_folder(self, parent, name):
        base = name[:255]
        for c in REMOVED:
            base = base.replace(c, "")
        candidate = base
        counter = 1
        while self.query(self.sql.FOLDER_TAKEN, parent, candidate)[0] != 0:
            candidate = "%s (%d)" % (base, counter)
            counter += 1
        self.execute(self.sql.FOLDER_INSERT, candidate, parent)
        return self.identity()

    def ensure_end(self, kind, record):
        if self.query(self.sql.END_LOOKUP, kind, record)[0] > 0:
            return
        self.execute(self.sql.END_INSERT, record, kind)

    def add_link(self, kind_a, id_a, kind_b, id_b):
        self.execute(self.sql.LINK_INSERT, kind_a, id_a, kind_b, id_b)
        self.ensure_end(kind_a, id_a)
        self.ensure_end(kind_b, id_b)

    def entity(self, name, folder):
        found, first = self.query(self.sql.ENTITY_LOOKUP, name)
        if found > 0:
            return first
        self.execute(self.sql.ENTITY_INSERT, name, name)
        entity = self.identity()
        self.add_link("Podmiot", entity, "Folder", self.add_folder(folder, name))
        return entity

    def dictionary(self, container, value):
        found, first = self.query(self.sql.DICTIONARY_LOOKUP, container, value)
        if found > 0:
            return first
        self.execute(self.sql.DICTIONARY_INSERT, container, value)
        return self.identity()

    def run(self, rows):
        self.sql.begin(self.db)
        found, root = self.query(self.sql.ROOT)
        if found == 1:
            found, entities = self.query(self.sql.ENTITIES_FOLDER)
            if found != 1:
                entities = self.add_folder(root, "Foldery podmiotów")
        else:
            entities = self.add_folder(self.add_folder(0, "Magazyn plików"), "Foldery podmiotów")
        for row in rows:
            if self.query(self.sql.DUPLICATE, row[4], row[3])[0] > 0:
                continue
            owner = self.entity(row[0], entities)
            producer = self.entity(row[6], entities)
            group = self.dictionary("pz.serwis.urzadzenie.grupa", row[5])
            kind = self.dictionary("pz.serwis.urzadzenie.rodzaj", row[7])
            if self.execute(self.sql.DEVICE, owner, producer, row[3], row[2], row[4], group, kind) != 1:
                raise RuntimeError("device insert")
            device = self.identity()
            for k in (8, 9):
                if row[k]:
                    self.execute(self.sql.EQUIPMENT, device, row[k])
            if row[1]:
                self.execute(self.sql.ANNOTATION, device, row[1])
            self.add_link("SerwisUrzadzenie", device, "Podmiot", owner)
            self.add_link("SerwisUrzadzenie", device, "Podmiot", producer)
        self.sql.commit(self.db)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: import_sqlite.py CELLS.tsv SCHEMA.sql RUNS")
    rows = read_cells(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        schema = f.read()
    times = []
    with tempfile.TemporaryDirectory() as folder:
        for run in range(max(1, int(sys.argv[3]))):
            path = os.path.join(folder, "python%d.sqlite" % run)
            db = sqlite3.connect(path, isolation_level=None, cached_statements=64)
            db.executescript(schema)
            start = time.perf_counter()
            Import(db).run(rows)
            times.append(time.perf_counter() - start)
            db.close()
    print("rows %d" % len(rows))
    print("python seconds median %.6f best %.6f over %d runs" % (statistics.median(times), min(times), len(times)))


if __name__ == "__main__":
    main()
