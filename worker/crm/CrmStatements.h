#pragma once

#include <QString>

// The statements of the CRM records, each exactly as the database receives it (the blanks
// inside are part of the text). One object per statement, so every use hands the database
// layer the same text.

// clang-format off
// An entity by either of its names, not marked deleted.
inline const QString SqlFindEntity = QStringLiteral("SELECT id FROM [dbo].[pz_podmioty] WHERE (nazwa = :nazwa OR nazwa_wew = :nazwa) AND usuniety = 'Nie'");
// A new entity.
inline const QString SqlInsertEntity = QStringLiteral("INSERT INTO [dbo].[pz_podmioty] (nazwa ,nazwa_wew,usuniety, pzr_read, pzr_write, pzr_del, dodal, datadodania, poziomz) VALUES(:nazwa, :nazwa_wew, 'Nie', 1, 1, 1, 1, GETDATE(), 'Brak danych');");
// The identity of the last insert on this connection.
inline const QString SqlSelectIdentity = QStringLiteral("SELECT @@IDENTITY;");
// Whether a folder name is taken below a parent.
inline const QString SqlFindFolderBelowParent = QStringLiteral("SELECT TOP 1 id FROM pz_mp_fat WHERE parent = :parent AND nazwa = :nazwa");
// A new folder.
inline const QString SqlInsertFolder = QStringLiteral("INSERT INTO [dbo].[pz_mp_fat] (usuniety, limit_poprzednich_wersji, rodzaj, nazwa, parent, content_id, rozmiar, datautworzenia, dodal, datadodania, modyfikowal, datamodyfikacji, otwieral, dataotwarcia, cechy, pzr_read, pzr_write, pzr_del, db) VALUES('Nie', 0, 'Folder', :nazwa, :parent, 0, 0, GETDATE(), 1, GETDATE(), 0, NULL, 0, NULL, NULL, 1, 1, 1,1)");
// The identity of the new folder, as the folder insert reads it.
inline const QString SqlSelectFolderIdentity = QStringLiteral("SELECT @@identity");
// The root of the file store, and the folder of the entities' folders.
inline const QString SqlFindFileStoreRoot = QStringLiteral("SELECT id FROM pz_mp_fat WHERE nazwa = 'Magazyn plików'");
inline const QString SqlFindEntitiesFolder = QStringLiteral("SELECT id FROM pz_mp_fat WHERE nazwa = 'Foldery podmiotów'");
// The duplicate test: a device with the serial number and name, not marked deleted.
inline const QString SqlFindDevice = QStringLiteral("SELECT id FROM pz_serwis_urzadzenia WHERE usuniety = 'Nie' AND serial = :serial AND name = :name");
// A new device; owner_id stands three times.
inline const QString SqlInsertDevice = QStringLiteral("INSERT INTO pz_serwis_urzadzenia (usuniety, dodal, datadodania, pzr_read, pzr_write, pzr_del, owner_id  , owner_object, enduser_id  , enduser_object, paymaster_id, paymaster_object, producer_id , producer_object, name , purchasedate , serial  , cluster , type     ) VALUES                                                                         ('Nie',    1    , GETDATE()  , 1       , 1        , 1      , :owner_id , 'Podmiot'   , :owner_id   , 'Podmiot'     , :owner_id   ,  'Podmiot'      , :producer_id, 'Podmiot'      , :name, :purchasedate, :serial , :grupa  , :rodzaj  );");
// One equipment item of a device.
inline const QString SqlInsertEquipment = QStringLiteral("INSERT INTO pz_serwis_urzadzenia_wyposazenie (service, name, count ) VALUES                                                                              (:master, :name, 1);");
// The annotation of a device.
inline const QString SqlInsertAnnotation = QStringLiteral("INSERT INTO pz_serwis_urzadzenia_adnotacje (master_id  , tresc , dodal, datadodania) VALUES                                                                                       (:master_id , :tresc, 1    , GETDATE()  );");
// A dictionary value.
inline const QString SqlFindDictionaryValue = QStringLiteral("SELECT id FROM [dbo].[pz_slownik] WHERE (kontener=:kontener) AND (nazwa=:nazwa)");
// A new dictionary value.
inline const QString SqlInsertDictionaryValue = QStringLiteral("INSERT INTO [dbo].[pz_slownik] (kontener, nazwa, dom, ukryty) VALUES (:kontener,:nazwa,'Nie',0)");
// A link between two records.
inline const QString SqlInsertLink = QStringLiteral("INSERT INTO pz_powiazania (obiekta, rekorda, obiektb, rekordb, data, powiazal, info, pusuniete) VALUES(:obiekta, :rekorda, :obiektb, :rekordb, GETDATE(), 1, '',0)");
// Whether a record is registered as a link end (deleted or not).
inline const QString SqlFindObjectEntry = QStringLiteral("SELECT TOP 1 rekord FROM pz_powiazania_obiekty WHERE obiekt = :obiekt AND rekord = :rekord");
// A new link end.
inline const QString SqlInsertObjectEntry = QStringLiteral("INSERT INTO pz_powiazania_obiekty (rekord, obiekt, dodal, datadodania, usuniety) VALUES(:rekord, :obiekt, 1, GETDATE(), 'Nie')");
// clang-format on
