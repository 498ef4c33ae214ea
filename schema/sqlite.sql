-- The CRM tables that the import reads and writes, for the embedded SQLite database.
-- A new database file gets them when it is first opened. Every statement ends with ";" at
-- the end of its line. Keep the tables and columns in step with mssql.sql.

CREATE TABLE pz_serwis_urzadzenia (
    id INTEGER PRIMARY KEY,
    usuniety TEXT NOT NULL DEFAULT 'Nie',
    dodal INTEGER,
    datadodania TEXT,
    pzr_read INTEGER,
    pzr_write INTEGER,
    pzr_del INTEGER,
    owner_id INTEGER,
    owner_object TEXT,
    enduser_id INTEGER,
    enduser_object TEXT,
    paymaster_id INTEGER,
    paymaster_object TEXT,
    producer_id INTEGER,
    producer_object TEXT,
    name TEXT,
    purchasedate TEXT,
    serial TEXT,
    cluster INTEGER,
    type INTEGER
);
CREATE INDEX ix_pz_serwis_urzadzenia_serial_name ON pz_serwis_urzadzenia (serial, name);

CREATE TABLE pz_serwis_urzadzenia_wyposazenie (
    id INTEGER PRIMARY KEY,
    service INTEGER,
    name TEXT,
    count INTEGER
);
CREATE INDEX ix_pz_serwis_urzadzenia_wyposazenie_service ON pz_serwis_urzadzenia_wyposazenie (service);

CREATE TABLE pz_serwis_urzadzenia_adnotacje (
    id INTEGER PRIMARY KEY,
    master_id INTEGER,
    tresc TEXT,
    dodal INTEGER,
    datadodania TEXT
);
CREATE INDEX ix_pz_serwis_urzadzenia_adnotacje_master_id ON pz_serwis_urzadzenia_adnotacje (master_id);

CREATE TABLE pz_podmioty (
    id INTEGER PRIMARY KEY,
    nazwa TEXT,
    nazwa_wew TEXT,
    usuniety TEXT NOT NULL DEFAULT 'Nie',
    pzr_read INTEGER,
    pzr_write INTEGER,
    pzr_del INTEGER,
    dodal INTEGER,
    datadodania TEXT,
    poziomz TEXT
);
CREATE INDEX ix_pz_podmioty_nazwa ON pz_podmioty (nazwa);
CREATE INDEX ix_pz_podmioty_nazwa_wew ON pz_podmioty (nazwa_wew);

CREATE TABLE pz_mp_fat (
    id INTEGER PRIMARY KEY,
    usuniety TEXT NOT NULL DEFAULT 'Nie',
    limit_poprzednich_wersji INTEGER,
    rodzaj TEXT,
    nazwa TEXT,
    parent INTEGER,
    content_id INTEGER,
    rozmiar INTEGER,
    datautworzenia TEXT,
    dodal INTEGER,
    datadodania TEXT,
    modyfikowal INTEGER,
    datamodyfikacji TEXT,
    otwieral INTEGER,
    dataotwarcia TEXT,
    cechy TEXT,
    pzr_read INTEGER,
    pzr_write INTEGER,
    pzr_del INTEGER,
    db INTEGER
);
CREATE INDEX ix_pz_mp_fat_nazwa ON pz_mp_fat (nazwa);
CREATE INDEX ix_pz_mp_fat_parent_nazwa ON pz_mp_fat (parent, nazwa);

CREATE TABLE pz_slownik (
    id INTEGER PRIMARY KEY,
    kontener TEXT,
    nazwa TEXT,
    dom TEXT,
    ukryty INTEGER
);
CREATE INDEX ix_pz_slownik_kontener_nazwa ON pz_slownik (kontener, nazwa);

CREATE TABLE pz_powiazania (
    id INTEGER PRIMARY KEY,
    obiekta TEXT,
    rekorda INTEGER,
    obiektb TEXT,
    rekordb INTEGER,
    data TEXT,
    powiazal INTEGER,
    info TEXT,
    pusuniete INTEGER
);
CREATE INDEX ix_pz_powiazania_a ON pz_powiazania (obiekta, rekorda);
CREATE INDEX ix_pz_powiazania_b ON pz_powiazania (obiektb, rekordb);

CREATE TABLE pz_powiazania_obiekty (
    id INTEGER PRIMARY KEY,
    rekord INTEGER,
    obiekt TEXT,
    dodal INTEGER,
    datadodania TEXT,
    usuniety TEXT NOT NULL DEFAULT 'Nie'
);
CREATE INDEX ix_pz_powiazania_obiekty_obiekt_rekord ON pz_powiazania_obiekty (obiekt, rekord);

-- The link-refresh procedure pz_updatelinks is recorded here: one row per call.
CREATE TABLE pz_updatelinks_calls (
    id INTEGER PRIMARY KEY,
    obiekt TEXT,
    funkcja TEXT,
    wywolano TEXT
);
