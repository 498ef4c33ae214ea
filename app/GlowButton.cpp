/*
 * Draws a push button with a glossy style sheet and, on each resize, picks a font size at which
 * the caption fits the face.
 */
#include "app/GlowButton.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace {

const char* const GlowStyle = R"(
QPushButton {
    color: #0b2a55;
    border: 1px solid #5a86c0;
    border-radius: 4px;
    padding: 1px 6px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #fbfdff, stop:0.45 #dbe9fa, stop:0.5 #c3d9f5, stop:1 #e3effc);
}
QPushButton:hover {
    border-color: #e0a030;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #fffdf3, stop:0.45 #ffe9a8, stop:0.5 #ffd66b, stop:1 #fff0b8);
}
QPushButton:pressed {
    border-color: #c07a10;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #fbd27a, stop:0.5 #f6b94a, stop:1 #fbd98c);
}
QPushButton:focus {
    border-width: 2px;
}
QPushButton:disabled {
    color: #8a97a8;
    border-color: #a9b7c8;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f2f5f9, stop:1 #dde4ec);
}
)";

} // namespace

TGlowButton::TGlowButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setStyleSheet(QString::fromLatin1(GlowStyle));
    setAutoDefault(false);
}

void TGlowButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    FitCaption();
}

void TGlowButton::FitCaption()
{
    // Starts from the parent's font, not the button's own, so a button that has been widened gets
    // its larger size back.
    QFont font = parentWidget() ? parentWidget()->font() : QFont();
    // Both sides take 6 for padding and 1 for border; a width of 199 leaves 185.
    const int room = width() - 14; // border and padding of the face
    // Half-point steps stop at 6 even if the caption is still too wide: from 8 points that is four
    // steps at most.
    while (font.pointSizeF() > 6.0 && QFontMetrics(font).horizontalAdvance(text()) > room)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    setFont(font);
}
