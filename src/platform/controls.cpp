// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls.h"

#include "errors.h"
#include "forms.h"

#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace Platform {

QFont layoutFont(const QString &face, int characterHeight, FontStyle style)
{
    // Liberation Sans shares the metrics of the common Windows sans-serif faces; its
    // narrow cut is the nearest packaged match for a heavy condensed display face.
    const bool condensed = face.compare(u"Impact"_s, Qt::CaseInsensitive) == 0;
    QFont font(condensed ? u"Liberation Sans Narrow"_s : u"Liberation Sans"_s);
    font.setPixelSize(characterHeight);
    font.setBold(condensed || style == FontStyle::Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

TLabel::TLabel(const QString &caption, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setCaption(caption);
}

void TLabel::setCaption(const QString &caption)
{
    setText(caption);
    setAccessibleName(caption);
    adjustSize();
}

void TLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        adjustSize();
}

void TLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLabel::mouseDoubleClickEvent(event);
    Q_EMIT doubleClicked();
}

TEdit::TEdit(const QString &text, QWidget *parent) : QLineEdit(text, parent)
{
    // Reached by mouse or by the arrow keys from a button, never by Tab.
    setFocusPolicy(Qt::ClickFocus);
}

void TEdit::setReadOnlyState(bool readOnly)
{
    if (readOnly != isReadOnly())
        setReadOnly(readOnly);
}

TButton::TButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString(caption).remove(u'&'));
    connect(this, &QAbstractButton::clicked, this, [this] {
        auto *form = qobject_cast<TForm *>(window());
        if (form && m_modalResult != 0)
            form->setModalResult(m_modalResult);
    });
}

QChar TButton::accessKey() const
{
    const QString caption = text();
    const qsizetype marker = caption.indexOf(u'&');
    if (marker < 0 || marker + 1 >= caption.size())
        return {};
    return caption.at(marker + 1).toLower();
}

bool TButton::event(QEvent *event)
{
    // Qt's access key animates a click a tenth of a second later and moves the focus
    // first; the click comes at once here, and the focus stays where it is.
    if (event->type() == QEvent::Shortcut) {
        if (isVisible() && isEnabled())
            click();
        return true;
    }
    return QPushButton::event(event);
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        click();
        return;
    }
    if (modifiers == Qt::NoModifier && moveFocusByArrow(key))
        return;
    if (clickByAccessLetter(event))
        return;
    QPushButton::keyPressEvent(event);
}

bool TButton::moveFocusByArrow(int key)
{
    auto *form = qobject_cast<TForm *>(window());
    if (!form)
        return false;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return form->focusNeighbour(this, TForm::Neighbour::Previous);
    case Qt::Key_Right:
    case Qt::Key_Down:
        return form->focusNeighbour(this, TForm::Neighbour::Next);
    default:
        return false;
    }
}

bool TButton::clickByAccessLetter(const QKeyEvent *event)
{
    // Buttons take no typed characters, so a letter typed on one is an access key.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString typed = event->text();
    if (typed.size() != 1)
        return false;
    auto *form = qobject_cast<TForm *>(window());
    TButton *target = form ? form->buttonWithAccessKey(typed.at(0).toLower()) : nullptr;
    if (!target)
        return false;
    target->click();
    return true;
}

TComboBox::TComboBox(const QStringList &items, const QString &text, QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    // Neither completes the typed text nor adds it to the list: the text stays as typed.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setFocusPolicy(Qt::ClickFocus);
    addItems(items);
    setCurrentIndex(static_cast<int>(items.indexOf(text)));
    lineEdit()->setText(text);
    lineEdit()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, &TComboBox::changed);
    connect(lineEdit(), &QLineEdit::textEdited, this, &TComboBox::changed);
}

QString TComboBox::text() const
{
    return currentText();
}

bool TComboBox::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the edit field would otherwise pick the matching item and report a
    // change; here it does nothing.
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QComboBox::eventFilter(watched, event);
}

TTimer::TTimer(QObject *parent) : QObject(parent)
{
    // The default coarse timer lets a period stretch by five per cent either way.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TTimer::timeout);
}

void TTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        m_timer.stop();
        return;
    }
    m_timer.start();
    if (!m_timer.isActive())
        throw OutOfResourcesError(notEnoughTimersMessage());
}

} // namespace Platform
