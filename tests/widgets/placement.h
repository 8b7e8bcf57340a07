// SPDX-License-Identifier: GPL-2.0-or-later
// What the user sees of a window's layout, whatever its numbers: every control whole inside
// the client area, none covering another, and how two controls sit relative to each other.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace TestSupport {

using Overlap = QPair<const QWidget *, const QWidget *>;

inline QString describe(const QWidget *control)
{
    const QString name = control->accessibleName();
    return QStringLiteral("%1 \"%2\" at %3,%4 sized %5 x %6")
        .arg(QString::fromLatin1(control->metaObject()->className()), name)
        .arg(control->x())
        .arg(control->y())
        .arg(control->width())
        .arg(control->height());
}

// The controls of form that the client area cuts off, and the pairs of them that cover
// each other, other than the overlaps the layout itself makes (allowed, in either order).
inline QStringList clippedControls(const QWidget *form, const QList<Overlap> &allowed)
{
    const QList<QWidget *> controls = form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    QStringList clipped;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QWidget *control = controls.at(i);
        if (!form->rect().contains(control->geometry()))
            clipped << describe(control) + QStringLiteral(" is cut off by the window");
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QWidget *other = controls.at(j);
            if (allowed.contains(Overlap(control, other))
                || allowed.contains(Overlap(other, control)))
                continue;
            if (control->geometry().intersects(other->geometry()))
                clipped << describe(control) + QStringLiteral(" and ") + describe(other)
                        + QStringLiteral(" overlap");
        }
    }
    return clipped;
}

// upper reads above lower: its middle is above lower's top edge. Captions may reach a
// little into what they stand over; whether they cover it is clippedControls()'s check.
inline bool isAbove(const QWidget *upper, const QWidget *lower)
{
    return upper->geometry().center().y() < lower->geometry().top();
}

// The same for left to right.
inline bool isLeftOf(const QWidget *left, const QWidget *right)
{
    return left->geometry().center().x() < right->geometry().left();
}

} // namespace TestSupport
