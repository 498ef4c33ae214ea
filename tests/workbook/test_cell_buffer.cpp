// The cell buffer keeps every text as it was appended, whatever it shares with others.

#include "worker/CellBuffer.h"

#include <gtest/gtest.h>

namespace {

TEST(CellBuffer, GivesBackEveryTextInOrderThroughGrowthAndLongTexts)
{
    QStringList expected;
    TCellBuffer buffer;
    for (int i = 0; i < 20000; ++i) {
        // Repeated texts, distinct ones, empty ones, and now and then one longer than a chunk.
        QString text = i % 3 == 0   ? QStringLiteral("Kowalski Jan %1").arg(i % 17)
                       : i % 3 == 1 ? QStringLiteral("SN-%1-żółw").arg(i)
                                    : QString();
        if (i % 5000 == 4999)
            text = QString(1 << 20 | 7, QChar(u'ą')) + QString::number(i);
        buffer.append(text);
        expected.append(text);
    }
    EXPECT_EQ(buffer.size(), expected.size());
    EXPECT_TRUE(buffer == expected);
    EXPECT_EQ(buffer.value(3), QStringLiteral("Kowalski Jan 3"));
    EXPECT_EQ(buffer.value(-1), QString());
    EXPECT_EQ(buffer.value(buffer.size()), QString());

    TCellBuffer copy = buffer;
    copy << QStringLiteral("jeszcze");
    EXPECT_TRUE(buffer == expected);
    expected.append(QStringLiteral("jeszcze"));
    EXPECT_EQ(copy.toList(), expected);
    copy.clear();
    EXPECT_TRUE(copy.isEmpty());
}

} // namespace
