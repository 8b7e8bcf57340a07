// SPDX-License-Identifier: GPL-2.0-or-later
// The standard controls of a form, as the windows expect them to behave where plain Qt
// differs: labels that size themselves to their caption and report double clicks, edit
// boxes that look the same read-only or not, buttons that click on Enter and move the
// focus with the arrow keys, a run-time box whose change fires once per pick and once per
// edit, and a one-second timer that ticks on absolute deadlines.
#pragma once

#include "platform/wakeup.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <functional>

namespace Platform {

enum class FontStyle { Regular, Bold };

// A font of the layouts: face, character height in pixels at 96 dots per inch, style.
// Faces that the desktop lacks are replaced by the nearest ones that Debian packages.
QFont layoutFont(const QString &face, int characterHeight, FontStyle style = FontStyle::Regular);

// A static text, sized to its caption in its font. It never takes the keyboard focus.
class TLabel : public QLabel
{
    Q_OBJECT

public:
    TLabel(const QString &caption, QWidget *parent);

    // Replaces the caption and sizes the label to it.
    void setCaption(const QString &caption);

Q_SIGNALS:
    void doubleClicked();

protected:
    void changeEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// A single-line edit box. Read-only and editable boxes look alike.
class TEdit : public QLineEdit
{
    Q_OBJECT

public:
    TEdit(const QString &text, QWidget *parent);

    // Setting the value it already has does nothing.
    void setReadOnlyState(bool readOnly);
};

// A push button. Enter, without Shift, Ctrl, Alt or the logo key, or Space clicks it while
// it has the focus; the arrow keys move the focus to the previous or next visible control
// of its form; its access key and, while any button has the focus, the access key's letter
// alone click it at once.
class TButton : public QPushButton
{
    Q_OBJECT

public:
    TButton(const QString &caption, QWidget *parent);

    // The result that clicking the button gives a form shown modally; 0 for none.
    int ModalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }

    // The access key's letter in lower case, or a null character when there is none.
    QChar accessKey() const;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool moveFocusByArrow(int key);
    bool clickByAccessLetter(const QKeyEvent *event);

    int m_modalResult = 0;
};

// An editable drop-down list whose change signal fires after the user picks an item
// (the text replaced by the item first) and after every edit of the typed text, never
// for changes made by the program, nor when the focus leaves the box or the list drops
// down with a typed text that equals an item. Enter only closes the dropped-down list, as
// Esc does; an access key typed while the list is down clicks its button; a wheel notch is
// a pick only while the box has the keyboard focus. The list takes the box's font and
// palette.
class TComboBox : public QComboBox
{
    Q_OBJECT

public:
    TComboBox(const QStringList &items, const QString &text, QWidget *parent);

    QString text() const;

    void showPopup() override;

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool handleListKey(const QKeyEvent *event);

    // The dropped-down list, once it has been dropped down: the toolkit makes it when it
    // is first asked for, so a box that is never opened costs no list.
    QAbstractItemView *m_list = nullptr;
};

// A timer that ticks every Interval milliseconds while enabled. Enabling starts a fresh
// period; setting the flag to the value it has does nothing; disabling cancels a tick
// that is due but not yet handled. Ticks come on deadlines counted from the moment of
// enabling, so that many ticks add no drift, and they go on while a tick's handler has a
// modal window open. A tick that could not come on time at all (the thread was busy for
// more than a period) is dropped, and the count goes on from then.
class TTimer : public QObject
{
    Q_OBJECT

public:
    // What the deadlines are counted on; the steady clock unless a test controls it.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit TTimer(
        QObject *parent, Clock clock = [] { return std::chrono::steady_clock::now(); });

    bool Enabled() const { return m_enabled; }
    // Raises OutOfResourcesError when the system has no timer left; the timer then
    // counts as enabled but does not tick.
    void setEnabled(bool enabled);

    int Interval() const { return m_interval; }
    // While enabled, the new interval starts a fresh period.
    void setInterval(int milliseconds);
    // Milliseconds to the next tick on the timer's clock, -1 while it does not tick.
    int remainingTime() const;

Q_SIGNALS:
    void timeout();
    // The timer has been enabled, so ticks are to come.
    void started();

protected:
    bool event(QEvent *event) override;

private:
    void startPeriod();
    bool waitForDeadline();
    void wake();

    Clock m_clock;
    WakeUp m_wake;
    std::chrono::steady_clock::time_point m_deadline;
    int m_interval = 1000;
    bool m_enabled = false;
};

} // namespace Platform
