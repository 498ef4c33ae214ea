#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QListView>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTimer>
#include <vector>

// One piece of a log line as it is drawn: plain text in one colour and weight.
struct TLogRun
{
    QString Text;
    QColor Color;
    bool Bold = false;
};

// Splits the markup of a log line into runs: <font color="#RRGGBB"> and </font> set the
// colour, <b> and </b> the weight, other tags are dropped, entities are decoded.
std::vector<TLogRun> ParseLogMarkup(const QString& markup);

// The lines of the result log, each stored as its markup. A line is stored at once; the view
// learns of new lines in batches (Publish), because every insertion it is told of makes it lay
// out all its rows again. The widths of the lines are noted before they are published.
class TLogModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Stores a line and returns its index.
    int AddLine(const QString& markup);
    // Takes a stored line's drawn width (pixels) into WidestLine.
    void NoteWidth(int width);
    // Tells the view of every line stored since the last call.
    void Publish();
    void Clear();
    const QStringList& Lines() const { return FLines; }
    int PublishedLines() const { return FPublished; }
    // The drawn width of the widest line, in pixels.
    int WidestLine() const { return FWidestLine; }

private:
    QStringList FLines;
    int FPublished = 0;
    int FWidestLine = 0;
};

// Draws one log line from its markup; every row has the same size (the widest line by 16 px).
class TLogDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    TLogDelegate(const TLogModel& model, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int RowHeight = 16;
    static constexpr int TextMargin = 2;

private:
    const TLogModel& FModel;
};

// The result log: an ordered, unsorted list of markup lines rendered with colour and bold,
// fixed 16 px rows, one selected line at most, a horizontal scroll bar for wide lines.
// A line is in the log as soon as AddLine returns; the screen follows within PublishDelayMs,
// so that a long run costs one layout per batch of lines, not one per line.
class TLogList : public QListView
{
    Q_OBJECT

public:
    explicit TLogList(QWidget* parent = nullptr);

    // Appends a line (its markup) at the end and returns its 0-based index.
    int AddLine(const QString& markup);
    void Clear();
    int Count() const;
    const QStringList& Lines() const;
    // Makes the line the selected one and scrolls it into view.
    void SelectLine(int index);
    // The selected line, or -1.
    int SelectedLine() const;
    // Brings the screen up to date with the stored lines now.
    void Flush();
    // Measures the drawn width of one stored line that is not measured yet; false when none
    // is left. Flush measures the rest, so the window may do this in idle moments of a run.
    bool MeasurePendingLine();

    // The drawn width of a line in this list's font.
    int LineWidth(const QString& markup) const;

    static constexpr int PublishDelayMs = 40;

Q_SIGNALS:
    // A line was stored (emitted inside AddLine).
    void LineAdded(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void SchedulePublish();
    void UpdateMetrics();

    TLogModel* FModel;
    QTimer FPublishTimer;
    QElapsedTimer FSincePublish;
    int FPendingSelection = -1; // a line to select once the view knows it
    int FMeasured = 0;          // lines whose width WidestLine includes
    // The metrics of the list's font and of its bold form, kept for LineWidth.
    QFontMetrics FNormalMetrics;
    QFontMetrics FBoldMetrics;
};
