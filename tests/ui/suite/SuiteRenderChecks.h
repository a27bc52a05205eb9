#pragma once

// What the suite window's rendering suites check on every look.

#include "ui/common/ElidedLabel.h"
#include "ui/common/SecondaryText.h"
#include "ui/suite/SuiteStyle.h"

#include "support/RenderChecks.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace vesk::test {

// No label or button shows less than its text needs, and every text but the
// receding tertiary one reads at 4.5:1 or better on the window colour.
inline void expectNothingCutOffAndLegible(QWidget& area)
{
    const QColor window = area.palette().color(QPalette::Window);
    for (QWidget* widget : area.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&area) || qobject_cast<ElidedLabel*>(widget))
            continue;
        const auto* label = qobject_cast<QLabel*>(widget);
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        if (!label && !button)
            continue;
        const QString text = label ? label->text() : button->text();
        if (text.isEmpty())
            continue;
        SCOPED_TRACE(text.toStdString());
        if (!(label && label->wordWrap()))
            EXPECT_GE(widget->width(), widget->sizeHint().width());
        else
            EXPECT_GE(widget->height(), label->heightForWidth(widget->width()));
        const bool tertiary = widget->property("suiteTone").toInt() == int(SuiteTone::tertiary);
        if (label && widget->isEnabled() && !tertiary)
            EXPECT_GE(contrastRatio(label->palette().color(label->foregroundRole()), window), 4.5);
    }
}

} // namespace vesk::test
