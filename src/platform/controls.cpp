// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/controls.h"

#include "errors/errors.h"
#include "errors/handlers.h"
#include "platform/forms.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>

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
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Only a plain Enter presses a button; the toolkit's default button would take it
        // with Shift, Ctrl or Alt held as well.
        if (modifiers == Qt::NoModifier)
            click();
        else
            event->ignore();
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
    // When editing finishes (the focus leaves, Enter, the list drops down), the toolkit
    // makes an item whose text equals the typed one current and reports it as activated:
    // a pick the user never made, which would set the countdown back to the run time.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    connect(this, &QComboBox::activated, this, &TComboBox::changed);
    connect(lineEdit(), &QLineEdit::textEdited, this, &TComboBox::changed);
}

QString TComboBox::text() const
{
    return currentText();
}

void TComboBox::showPopup()
{
    if (!m_list) {
        m_list = view();
        // Installed after the list's own filter, so that it sees the list's keys first.
        m_list->installEventFilter(this);
    }
    QComboBox::showPopup();
}

static bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool TComboBox::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QComboBox::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::KeyPress) {
        // Enter in the edit field would otherwise pick the matching item and report a
        // change; here it does nothing.
        if (watched == lineEdit() && isEnter(key))
            return true;
        if (watched == m_list && handleListKey(key))
            return true;
    }
    // The list's own filter takes Enter as a pick of the highlighted item already when the
    // key is offered as a shortcut; held back here, it arrives as a key press.
    if (type == QEvent::ShortcutOverride && watched == m_list && isEnter(key))
        return true;
    return QComboBox::eventFilter(watched, event);
}

// While the list is dropped down it holds the keyboard: Enter would pick the highlighted
// item, and the window's access keys would never reach the form.
bool TComboBox::handleListKey(const QKeyEvent *event)
{
    const int key = event->key();
    if (isEnter(event)) {
        hidePopup();
        return true;
    }
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier || key <= 0 || key > 0xffff)
        return false;
    const QChar letter = QChar(char16_t(key)).toLower();
    auto *form = qobject_cast<TForm *>(window());
    TButton *target
        = letter.isLetterOrNumber() && form ? form->buttonWithAccessKey(letter) : nullptr;
    if (!target)
        return false;
    hidePopup();
    target->click();
    return true;
}

void TComboBox::wheelEvent(QWheelEvent *event)
{
    // A wheel turned over the box on the way elsewhere is no pick; only the box that has
    // the keyboard focus takes a notch as one.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

namespace {

const auto tickEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

TTimer::TTimer(QObject *parent, Clock clock) : QObject(parent), m_clock(std::move(clock))
{
    // The deadlines are the timer's own, counted on its clock; each wake-up is armed afresh
    // for the time left to the next one.
    connect(&m_wake, &WakeUp::timeout, this, &TTimer::wake);
}

void TTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        m_wake.stop();
        // A tick posted but not yet delivered belongs to the period just cancelled.
        QCoreApplication::removePostedEvents(this, tickEvent);
        return;
    }
    startPeriod();
    Q_EMIT started();
}

void TTimer::setInterval(int milliseconds)
{
    m_interval = milliseconds;
    if (m_enabled)
        startPeriod();
}

int TTimer::remainingTime() const
{
    if (!m_enabled || !m_wake.isActive())
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - m_clock());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void TTimer::startPeriod()
{
    m_deadline = m_clock() + std::chrono::milliseconds(m_interval);
    if (!waitForDeadline())
        throw Errors::OutOfResourcesError(Errors::notEnoughTimersMessage());
}

bool TTimer::waitForDeadline()
{
    return m_wake.start(m_deadline - m_clock());
}

void TTimer::wake()
{
    // Early only on a clock that the wake-up does not follow (a test's): then it waits on.
    const auto now = m_clock();
    if (now >= m_deadline) {
        // The handler runs from a posted event, after this wake-up has armed the next one:
        // it can run a modal loop (the error box), and the ticks go on meanwhile. A tick
        // posted but not yet delivered is the one that disabling cancels.
        QCoreApplication::postEvent(this, new QEvent(tickEvent));
        // Counted from the deadline, not from now, so that late wake-ups never add up.
        m_deadline += std::chrono::milliseconds(m_interval);
        if (m_deadline < now)
            m_deadline = now + std::chrono::milliseconds(m_interval);
    }
    if (!waitForDeadline())
        Errors::runGuarded(
            [] { throw Errors::OutOfResourcesError(Errors::notEnoughTimersMessage()); });
}

bool TTimer::event(QEvent *event)
{
    if (event->type() != tickEvent)
        return QObject::event(event);
    Q_EMIT timeout();
    return true;
}

} // namespace Platform
