-- The CRM tables that the import reads and writes, for a sandbox SQL Server database, with
-- the link-refresh procedure pz_updatelinks recording its calls. Batches are separated by
-- lines holding only GO. Keep the tables and columns in step with sqlite.sql.

CREATE TABLE dbo.pz_serwis_urzadzenia (
    id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    usuniety NVARCHAR(3) NOT NULL DEFAULT 'Nie',
    dodal INT NULL,
    datadodania DATETIME NULL,
    pzr_read INT NULL,
    pzr_write INT NULL,
    pzr_del INT NULL,
    owner_id INT NULL,
    owner_object NVARCHAR(50) NULL,
    enduser_id INT NULL,
    enduser_object NVARCHAR(50) NULL,
    paymaster_id INT NULL,
    paymaster_object NVARCHAR(50) NULL,
    producer_id INT NULL,
    producer_object NVARCHAR(50) NULL,
    [name] NVARCHAR(400) NULL,
    purchasedate DATETIME NULL,
    serial NVARCHAR(400) NULL,
    cluster INT NULL,
    [type] INT NULL
);
CREATE INDEX ix_pz_serwis_urzadzenia_serial_name ON dbo.pz_serwis_urzadzenia (serial, [name]);
GO

CREATE TABLE dbo.pz_serwis_urzadzenia_wyposazenie (
    id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    service INT NULL,
    [name] NVARCHAR(MAX) NULL,
    [count] INT NULL
);
CREATE INDEX ix_pz_serwis_urzadzenia_wyposazenie_service ON dbo.pz_serwis_urzadzenia_wyposazenie (service);
GO

CREATE TABLE dbo.pz_serwis_urzadzenia_adnotacje (
    id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    master_id INT NULL,
    tresc NVARCHAR(MAX) NULL,
    dodal INT NULL,
    datadodania DATETIME NULL
);
CREATE INDEX ix_pz_serwis_urzadzenia_adnotacje_master_id ON dbo.pz_serwis_urzadzenia_adnotacje (master_id);
GO

CREATE TABLE dbo.pz_podmioty (
    id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    nazwa NVARCHAR(400) NULL,
    nazwa_wew NVARCHAR(400) NULL,
    usuniety NVARCHAR(3) NOT NULL DEFAULT 'Nie',
    pzr_read INT NULL,
    pzr_write INT NULL,
    pzr_del INT NULL,
    dodal INT NULL,
    datadodania DATETIME NULL,
    poziomz NVARCHAR(100) NULL
);
CREATE INDEX ix_pz_podmioty_nazwa ON dbo.pz_podmioty (nazwa);
CREATE INDEX ix_pz_podmioty_nazwa_wew ON dbo.pz_podmioty (nazwa_wew);
GO

CREATE TABLE dbo.pz_mp_fat (
    id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    usuniety NVARCHAR(3) NOT NULL DEFAULT 'Nie',
    limit_poprzednich_wersji INT NULL,
    rodzaj NVARCHAR(50) NULL,
    nazwa NVARCHAR(400) NULL,
    parent INT NULL,
    content_id INT NULL,
    rozmiar BIGINT NULL,
    datautworzenia DATETIME NULL,
    dodal INT NULL,
    datadodania DATETIME NULL,
    modyfikowal INT NULL,
    datamodyfikacji DATETIME NULL,
    otwieral INT NULL,
    dataotwarcia DATETIME NULL,
    cechy NVARCHAR(MAX) NULL,
    pzr_read INT NULL,
    pzr_write INT NULL,
    pzr_del INT NULL,
    db INT NULL
);
CREATE INDEX ix_pz_mp_fat_nazwa ON dbo.pz_mp_fat (nazwa);
CREATE INDEX ix_pz_mp_fat_parent_nazwa ON dbo.pz_mp_fat (parent, nazwa);
GO

CREATE TABLE dbo.pz_slownik (
    id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    kontener NVARCHAR(200) NULL,
    nazwa NVARCHAR(400) NULL,
    dom NVARCHAR(3) NULL,
    ukryty INT NULL
);
CREATE INDEX ix_pz_slownik_kontener_nazwa ON dbo.pz_slownik (kontener, nazwa);
GO

CREATE TABLE dbo.pz_powiazania (
    id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    obiekta NVARCHAR(50) NULL,
    rekorda INT NULL,
    obiektb NVARCHAR(50) NULL,
    rekordb INT NULL,
    data DATETIME NULL,
    powiazal INT NULL,
    info NVARCHAR(MAX) NULL,
    pusuniete INT NULL
);
CREATE INDEX ix_pz_powiazania_a ON dbo.pz_powiazania (obiekta, rekorda);
CREATE INDEX ix_pz_powiazania_b ON dbo.pz_powiazania (obiektb, rekordb);
GO

CREATE TABLE dbo.pz_powiazania_obiekty (
    id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    rekord INT NULL,
    obiekt NVARCHAR(50) NULL,
    dodal INT NULL,
    datadodania DATETIME NULL,
    usuniety NVARCHAR(3) NOT NULL DEFAULT 'Nie'
);
CREATE INDEX ix_pz_powiazania_obiekty_obiekt_rekord ON dbo.pz_powiazania_obiekty (obiekt, rekord);
GO

-- The link-refresh procedure pz_updatelinks is recorded here: one row per call.
CREATE TABLE dbo.pz_updatelinks_calls (
    id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    obiekt NVARCHAR(50) NULL,
    funkcja NVARCHAR(400) NULL,
    wywolano DATETIME NULL
);
GO

CREATE PROCEDURE dbo.pz_updatelinks @obiekt NVARCHAR(50), @funkcja NVARCHAR(400)
AS
BEGIN
    SET NOCOUNT ON;
    INSERT INTO dbo.pz_updatelinks_calls (obiekt, funkcja, wywolano) VALUES (@obiekt, @funkcja, GETDATE());
END
GO
