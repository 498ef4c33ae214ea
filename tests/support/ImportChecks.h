#pragma once

#include <QString>

// Gives a new embedded database file the CRM's tables, as a run's first connection does,
// so that a test can add triggers before the run.
void CreateCrmDatabase(const QString& path);

// Rows in all the tables that an import writes to (devices and their parts, entities,
// folders, dictionary values, links, link-refresh calls), together.
int CountImportedRecords(const QString& path);
