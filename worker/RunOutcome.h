#pragma once

#include <QString>
#include <optional>

enum class TRunResult
{
    Success,
    Stopped,
    Failed
};

// What a run did, handed to the front end as data, so that no front end reads log text.
struct TRunOutcome
{
    TRunResult Result = TRunResult::Success;
    int RowsRead = 0;                // rows in the cell buffer
    int Imported = 0;                // rows imported; 0 when a failure rolled the import back
    int Skipped = 0;                 // duplicates skipped
    std::optional<qint32> FailedRow; // spreadsheet row being imported when the run failed
    QString Error;                   // the reported error message (markup), empty unless failed
};
