/*
 * Makes coloured log markup. ColorToHex reads red from the low byte but writes it first, so
 * clBlue, 0xFF0000, becomes 0000FF; BuildLogLine puts that in the tag.
 */
#include "base/MessageColor.h"

QString ColorToHex(TMessageColor color)
{
    const uint red = color & 0xFF;
    const uint green = (color >> 8) & 0xFF;
    const uint blue = (color >> 16) & 0xFF;
    return QStringLiteral("%1%2%3")
        .arg(red, 2, 16, QLatin1Char('0'))
        .arg(green, 2, 16, QLatin1Char('0'))
        .arg(blue, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString BuildLogLine(const QString& text, TMessageColor color)
{
    return QLatin1String("<font color=\"#") + ColorToHex(color) + QLatin1String("\">") + text +
           QLatin1String("</font>");
}
