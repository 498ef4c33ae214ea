#pragma once

#include <QStringList>

// The statements that create the CRM tables in a new embedded database (schema/sqlite.sql,
// compiled into the program).
QStringList SqliteSchemaStatements();
