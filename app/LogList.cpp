/*
 * Keeps log lines as markup and shows them in a list that is updated in batches. A new line is
 * stored at once, but the view learns of it only when Flush publishes the model, so a fast run
 * does not cause a layout for each line. Widths are measured before publishing, either piecemeal
 * through MeasurePendingLine or at the latest in Flush, because the delegate sizes rows by the
 * widest line. Line indexes count stored lines, and selecting an unpublished one is put off until
 * it is published.
 */
#include "app/LogList.h"

#include "base/Html.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {

// The colour of a <font ...> tag's color attribute; invalid when there is none.
QColor FontTagColor(QStringView tag)
{
    // For the tag font color="#ff0000" the word is found at 5, the equals sign at 10 and the quote
    // at 11 are skipped, and the value runs from 12 to 19.
    const qsizetype at = tag.indexOf(QLatin1String("color"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return QColor();
    qsizetype i = at + 5;
    while (i < tag.size() && (tag[i] == u' ' || tag[i] == u'='))
        ++i;
    if (i < tag.size() && (tag[i] == u'"' || tag[i] == u'\''))
        ++i;
    qsizetype end = i;
    while (end < tag.size() && tag[end] != u'"' && tag[end] != u'\'' && tag[end] != u' ')
        ++end;
    // A value Qt cannot read gives an invalid colour, and ParseLogMarkup then keeps the current
    // one.
    return QColor::fromString(tag.mid(i, end - i));
}

// The tag's name in lower case, with a leading '/' for a closing tag.
QString TagName(QStringView tag)
{
    qsizetype end = 0;
    while (end < tag.size() && tag[end] != u' ' && tag[end] != u'\t')
        ++end;
    return tag.left(end).toString().toLower();
}

} // namespace

std::vector<TLogRun> ParseLogMarkup(const QString& markup)
{
    std::vector<TLogRun> runs;
    // The stack of open font colours. Black at the bottom is never popped, so back() is valid even
    // after a surplus closing tag.
    std::vector<QColor> colors{QColor(Qt::black)};
    int boldDepth = 0;
    QString pending;

    // Closes the text gathered so far in the style still in force, so it has to be called before a
    // tag changes colour or weight.
    const auto flush = [&]() {
        if (pending.isEmpty())
            return;
        const QString text = MarkupToPlainText(pending);
        pending.clear();
        // Text on both sides of a tag pair that changed nothing is joined again: "a<b></b>b" gives
        // the single run "ab".
        if (!runs.empty() && runs.back().Color == colors.back() && runs.back().Bold == (boldDepth > 0))
            runs.back().Text += text;
        else
            runs.push_back({text, colors.back(), boldDepth > 0});
    };

    const qsizetype n = markup.size();
    for (qsizetype i = 0; i < n;) {
        // A '<' with no '>' after it counts as text. In "a < b" the first pass takes "a " and the
        // second takes "< b".
        const qsizetype close = markup[i] == u'<' ? markup.indexOf(u'>', i + 1) : -1;
        if (close < 0) {
            const qsizetype next = markup.indexOf(u'<', i + 1);
            const qsizetype end = next < 0 ? n : next;
            pending += QStringView(markup).mid(i, end - i);
            i = end;
            continue;
        }
        const QStringView tag = QStringView(markup).mid(i + 1, close - i - 1);
        const QString name = TagName(tag);
        if (name == u"font") {
            flush();
            const QColor color = FontTagColor(tag);
            // An entry is pushed even without a usable colour, so that the matching closing tag
            // has something to pop.
            colors.push_back(color.isValid() ? color : colors.back());
        } else if (name == u"/font") {
            flush();
            if (colors.size() > 1)
                colors.pop_back();
        } else if (name == u"b") {
            flush();
            ++boldDepth;
        } else if (name == u"/b") {
            flush();
            if (boldDepth > 0)
                --boldDepth;
        }
        // Tags other than font and b are dropped without a flush; the text around them stays in
        // one run.
        i = close + 1;
    }
    flush();
    return runs;
}

int TLogModel::rowCount(const QModelIndex& parent) const
{
    // Counts published lines, not stored ones: the view must not see a row before beginInsertRows
    // has announced it.
    return parent.isValid() ? 0 : FPublished;
}

QVariant TLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FPublished)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return FLines[index.row()];
    if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
        return MarkupToPlainText(FLines[index.row()]);
    return QVariant();
}

int TLogModel::AddLine(const QString& markup)
{
    FLines.append(markup);
    return int(FLines.size()) - 1;
}

void TLogModel::NoteWidth(int width)
{
    FWidestLine = std::max(FWidestLine, width);
}

void TLogModel::Publish()
{
    const int stored = int(FLines.size());
    if (FPublished == stored)
        return;
    // Announces the whole batch at once: with 3 lines published and 8 stored, rows 3 to 7 are
    // inserted. FPublished may change only between the begin and end calls.
    beginInsertRows(QModelIndex(), FPublished, stored - 1);
    FPublished = stored;
    endInsertRows();
}

void TLogModel::Clear()
{
    beginResetModel();
    FLines.clear();
    FPublished = 0;
    FWidestLine = 0;
    endResetModel();
}

TLogDelegate::TLogDelegate(const TLogModel& model, QObject* parent)
    : QStyledItemDelegate(parent), FModel(model)
{
}

void TLogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    painter->save();
    const QRect rect = option.rect;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(rect, QColor(0xCC, 0xE4, 0xF7));

    QFont normal = option.font;
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics metrics(normal);
    // Centres the text vertically: in a row 16 high with ascent 11 and descent 3 the baseline lies
    // 12 below the top.
    const int baseline = rect.top() + (rect.height() + metrics.ascent() - metrics.descent()) / 2;
    int x = rect.left() + TextMargin;
    for (const TLogRun& run : ParseLogMarkup(index.data().toString())) {
        painter->setFont(run.Bold ? bold : normal);
        painter->setPen(run.Color);
        painter->drawText(QPoint(x, baseline), run.Text);
        // Measured in the font just set, so a bold run pushes the next one further right.
        x += painter->fontMetrics().horizontalAdvance(run.Text);
    }

    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(QColor(0x50, 0x80, 0xC0), 1, Qt::DotLine));
        // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, hence
        // the reduction.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

QSize TLogDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The same size for every row, as setUniformItemSizes requires; the widest line sets the
    // horizontal scroll range.
    return QSize(FModel.WidestLine() + 2 * TextMargin, RowHeight);
}

TLogList::TLogList(QWidget* parent)
    : QListView(parent), FModel(new TLogModel(this)), FNormalMetrics(font()), FBoldMetrics(font())
{
    UpdateMetrics();
    setModel(FModel);
    setItemDelegate(new TLogDelegate(*FModel, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);

    FPublishTimer.setSingleShot(true);
    connect(&FPublishTimer, &QTimer::timeout, this, &TLogList::Flush);
}

int TLogList::AddLine(const QString& markup)
{
    const int index = FModel->AddLine(markup);
    SchedulePublish();
    // The index is that of the stored line; its row may not be published yet when the signal
    // arrives.
    Q_EMIT LineAdded(index);
    return index;
}

void TLogList::SchedulePublish()
{
    // The first line, or one after a long enough pause, appears at once.
    if (!FSincePublish.isValid() || FSincePublish.elapsed() >= PublishDelayMs) {
        Flush();
        return;
    }
    // Waits only for the rest of the delay; 30 ms after a publish that is PublishDelayMs less 30.
    // Lines added meanwhile join the same batch and do not restart the timer.
    if (!FPublishTimer.isActive())
        FPublishTimer.start(int(PublishDelayMs - FSincePublish.elapsed()));
}

bool TLogList::MeasurePendingLine()
{
    if (FMeasured >= Count())
        return false;
    // FMeasured is the index of the first unmeasured line and moves on by one per call, so no line
    // is measured twice.
    FModel->NoteWidth(LineWidth(FModel->Lines()[FMeasured++]));
    return true;
}

void TLogList::Flush()
{
    // SchedulePublish may call Flush directly, so a timer still running is stopped here.
    FPublishTimer.stop();
    // Measures what the idle calls left over; NoteWidth must have seen each line before Publish
    // inserts its row.
    while (MeasurePendingLine()) {
    }
    FModel->Publish();
    FSincePublish.start();
    if (FPendingSelection >= 0) {
        const int index = FPendingSelection;
        // Cleared before the call; the line is published by now, so SelectLine selects it
        // directly.
        FPendingSelection = -1;
        SelectLine(index);
    }
}

void TLogList::Clear()
{
    FPublishTimer.stop();
    FPendingSelection = -1;
    // Goes back together with the emptied list, otherwise the first new lines would count as
    // measured.
    FMeasured = 0;
    FModel->Clear();
}

int TLogList::Count() const
{
    return int(FModel->Lines().size());
}

const QStringList& TLogList::Lines() const
{
    return FModel->Lines();
}

void TLogList::SelectLine(int index)
{
    if (index >= FModel->PublishedLines()) {
        // An index beyond the stored lines is forgotten instead of waiting for a line that may
        // come later.
        FPendingSelection = index < Count() ? index : -1;
        return;
    }
    FPendingSelection = -1;
    const QModelIndex item = FModel->index(index);
    setCurrentIndex(item);
    scrollTo(item);
}

int TLogList::SelectedLine() const
{
    // A selection still waiting counts already, so callers get back the line they asked for last.
    if (FPendingSelection >= 0)
        return FPendingSelection;
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

int TLogList::LineWidth(const QString& markup) const
{
    int width = 0;
    // Adds up the same runs, in the same weights, that the delegate paints, without its margins.
    for (const TLogRun& run : ParseLogMarkup(markup))
        width += (run.Bold ? FBoldMetrics : FNormalMetrics).horizontalAdvance(run.Text);
    return width;
}

void TLogList::changeEvent(QEvent* event)
{
    // The metrics are copies made from the font and do not follow it, so they are rebuilt when it
    // changes.
    if (event->type() == QEvent::FontChange)
        UpdateMetrics();
    QListView::changeEvent(event);
}

void TLogList::UpdateMetrics()
{
    QFont bold = font();
    bold.setBold(true);
    FNormalMetrics = QFontMetrics(font());
    FBoldMetrics = QFontMetrics(bold);
}
