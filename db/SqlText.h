#pragma once

#include <QString>
#include <QStringList>

// A statement with its ":name" parameters turned into positional "?" markers, as SQLite and
// ODBC receive it.
struct TPositionalStatement
{
    QString Text;            // the statement, each parameter replaced by "?"
    QStringList Names;       // the distinct parameter names, in order of first use
    QList<int> NameOfMarker; // for each "?" in Text, its index into Names
};

// Finds the ":name" parameters of a statement (a name is a letter or "_" followed by letters,
// digits and "_"). Text inside quoted literals ('...'), quoted names ("..." and [...]) and
// comments is left alone, and so is "::" with the name after it. A name used several times
// gets one entry in Names and a marker at every place. A "?" of its own outside literals is
// refused (TImportError): it would be a parameter without a name.
TPositionalStatement ToPositionalStatement(const QString& text);

// Maps the T-SQL forms of the import's statements to SQLite:
//   SELECT @@IDENTITY (any case, optional ";")    -> SELECT last_insert_rowid()
//   SELECT TOP n ...                                -> SELECT ... LIMIT n
//   GETDATE()                                       -> the local date and time as text
//   [dbo].[name], dbo.name, [name]                  -> "name"
//   EXEC pz_updatelinks @obiekt = 'a', @funkcja = 'b'
//                                                   -> one row in pz_updatelinks_calls
// Works on the positional text; literals and "?" markers pass unchanged. Anything it
// recognises as T-SQL but cannot map (other @@ values, variables, other EXEC calls, TOP
// elsewhere, functions that SQLite lacks) raises TImportError.
QString MapToSqlite(const QString& text);
