// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/forms.h"

#include "desktop/frameextents.h"
#include "desktop/titlebar.h"
#include "desktop/windowactivation.h"
#include "errors/errors.h"
#include "errors/handlers.h"
#include "platform/controls.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {

// The pictures are XPM images, which are C source: compiled in, they are decoded by the
// toolkit's own reader, which needs none of the image-format plugins that reading them
// from a file or resource would load.
namespace Pictures {
#include "resources/arcolino.xpm"
#include "resources/checkmark.xpm"
} // namespace Pictures

// The icon is pixel art drawn at 32 x 32. Where a larger one is wanted (a screen of high pixel
// density, a large task bar) the toolkit would smooth the picture up into a blur of mixed
// colours; instead the icon carries its own enlargements, each pixel repeated as a block, so
// that every size shows only the picture's own colours.
QIcon pixelArtIcon(const QImage &picture)
{
    const QPixmap art = QPixmap::fromImage(picture);
    QIcon icon(art);
    for (const int factor : {2, 3, 4})
        icon.addPixmap(
            art.scaled(art.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    return icon;
}

} // namespace

// Each picture is decoded once and kept as an image, which unlike a pixmap may outlive the
// toolkit.
QIcon programIcon()
{
    static const QImage picture(Pictures::arcolino);
    return pixelArtIcon(picture);
}

QIcon checkMarkGlyph()
{
    static const QImage picture(Pictures::checkmark);
    return pixelArtIcon(picture);
}

namespace {

// Qt offers a plain top-level widget to screen readers as a nameless pane; a form is a
// window or an alert, which they announce when it comes up. A form that a modal window
// blocks is reported as not enabled, as a disabled window would be, without disabling its
// controls, which would grey them out and take the focus from them.
class FormAccessible : public QAccessibleWidget
{
public:
    explicit FormAccessible(TForm *form) : QAccessibleWidget(form) { }

    QAccessible::Role role() const override { return form()->accessibleRole(); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (form()->isBlockedByModalWindow())
            state.disabled = true;
        return state;
    }

private:
    TForm *form() const { return static_cast<TForm *>(widget()); }
};

} // namespace

static QAccessibleInterface *createFormAccessible(const QString &, QObject *object)
{
    auto *form = qobject_cast<TForm *>(object);
    return form ? new FormAccessible(form) : nullptr;
}

static void installFormAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(&createFormAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

static bool isFirstForm(const TForm *form)
{
    const auto windows = QApplication::topLevelWidgets();
    return std::none_of(windows.begin(), windows.end(), [form](const QWidget *window) {
        return window != form && qobject_cast<const TForm *>(window);
    });
}

TForm::TForm(const QString &caption, QSize clientSize)
    : QWidget(nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    installFormAccessibleFactory();
    setWindowTitle(caption);
    setFixedSize(clientSize);
    // The first form asks the window manager for its frame at once, so that the answer
    // comes while the form's controls are built rather than while the form waits to be
    // shown; later forms take the frame of one already shown.
    if (isFirstForm(this))
        m_frameQuestion = std::make_unique<Desktop::FrameExtentsQuestion>(this);
}

TForm::~TForm() = default;

void TForm::setShowHandler(std::function<void()> handler)
{
    m_showHandler = std::move(handler);
}

void TForm::setCloseRequestHandler(std::function<void()> handler)
{
    m_closeRequestHandler = std::move(handler);
}

void TForm::setOwner(TForm *owner)
{
    // Qt marks only a dialog as transient for the window of its parent widget.
    setParent(owner, (windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
}

int TForm::ShowModal()
{
    if (isVisible() || !isEnabled() || m_modalLoop)
        throw Errors::InvalidOperationError(Errors::visibleWindowModalMessage());
    const QPointer<QWidget> previouslyActive = QApplication::activeWindow();
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    standFreeOfOwner();
    show();
    Desktop::bringForwardOnceShown(this);
    runModalLoop();
    Desktop::FocusHandOff handOff(this);
    hide();
    setWindowModality(Qt::NonModal);
    if (previouslyActive && !previouslyActive->isMinimized()
        && (!QApplication::activeWindow() || QApplication::activeWindow() == this))
        handOff.giveTo(previouslyActive);
    return m_modalResult;
}

// Attached, a modal window would show over the middle of its owner and move with it: it
// could neither be centred on the desktop nor put where the user wants it. Without the
// owner's window it stands for the program's whole group, whose windows the window manager
// keeps it above.
void TForm::standFreeOfOwner()
{
    if (parentWidget() && Desktop::windowManagerAttachesModalWindows()) {
        create();
        windowHandle()->setTransientParent(nullptr);
    }
}

void TForm::runModalLoop()
{
    QEventLoop loop;
    m_modalLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
    // The loop also ends when the program is asked to end.
    if (m_modalResult == mrNone)
        m_modalResult = mrCancel;
}

void TForm::setModalResult(int result)
{
    m_modalResult = result;
    if (m_modalLoop && result != mrNone)
        m_modalLoop->quit();
}

void TForm::setTabOrderList(std::vector<QWidget *> controls)
{
    m_tabOrder.assign(controls.begin(), controls.end());
    for (std::size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

bool TForm::focusNeighbour(QWidget *from, Neighbour direction)
{
    const auto count = static_cast<std::ptrdiff_t>(m_tabOrder.size());
    const auto start = std::find(m_tabOrder.begin(), m_tabOrder.end(), from) - m_tabOrder.begin();
    if (start == count)
        return false;
    const std::ptrdiff_t step = direction == Neighbour::Next ? 1 : count - 1;
    for (std::ptrdiff_t i = (start + step) % count; i != start; i = (i + step) % count) {
        QWidget *candidate = m_tabOrder[static_cast<std::size_t>(i)];
        if (candidate && candidate->isVisible() && candidate->isEnabled()) {
            candidate->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

TButton *TForm::buttonWithAccessKey(QChar letter) const
{
    const auto buttons = findChildren<TButton *>();
    for (TButton *button : buttons) {
        if (button->isVisible() && button->isEnabled() && button->accessKey() == letter)
            return button;
    }
    return nullptr;
}

void TForm::prepareToShow()
{
    if (m_prepared)
        return;
    m_prepared = true;
    ensurePolished();
    create();
    standFreeOfOwner();
    // Drawn once into a picture: the faces are loaded and their glyphs rendered for the
    // first paint on the screen.
    grab();
}

void TForm::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        if (m_showHandler)
            Errors::runGuarded(m_showHandler);
        // Before the form is placed, so that it is centred with the bar in its outer size.
        if (Desktop::ownTitleBars())
            Desktop::putOwnTitleBar(this);
        placeForShowing();
    }
    QWidget::setVisible(visible);
}

void TForm::placeForShowing()
{
    if (!m_lastGeometry) {
        const std::optional<QMargins> frame = frameForPlacing();
        m_lastGeometry = centredOnDesktop(frame.value_or(QMargins()));
        if (!frame)
            centreOnceFramed(*m_lastGeometry);
    }
    setGeometry(*m_lastGeometry);
}

// Where the window manager told nothing of the frame before the showing, the form was
// centred by its client area; once the window manager frames it, and unless the form has
// been moved meanwhile, it is centred again, frame counted.
void TForm::centreOnceFramed(const QRect &placed)
{
    Desktop::whenFramed(this, [this, placed](QMargins frame) {
        if (frame.isNull() || !isVisible() || geometry() != placed)
            return;
        m_lastGeometry = centredOnDesktop(frame);
        setGeometry(*m_lastGeometry);
    });
}

// The frame of a form already on the screen. Every form has the same border and title-bar
// buttons, so the window manager frames them alike; reading it saves asking the window
// manager again, which takes it several milliseconds.
static std::optional<QMargins> frameOfAShownForm()
{
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        if (!qobject_cast<const TForm *>(window) || !window->isVisible())
            continue;
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        if (outer != inner)
            return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    return std::nullopt;
}

std::optional<QMargins> TForm::frameForPlacing()
{
    if (m_frameQuestion) {
        const std::optional<QMargins> answer = m_frameQuestion->answer();
        m_frameQuestion.reset();
        if (answer)
            return answer;
    }
    if (const std::optional<QMargins> knownFrame = frameOfAShownForm())
        return knownFrame;
    return Desktop::frameExtentsBeforeShowing(this);
}

QRect TForm::centredOnDesktop(const QMargins &frame)
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect(0, 0, 0, 0);
    const QSize outer = size().grownBy(frame);
    const int left = std::max(0, (desktop.width() - outer.width()) / 2);
    const int top = std::max(0, (desktop.height() - outer.height()) / 2);
    return QRect(
        desktop.left() + left + frame.left(), desktop.top() + top + frame.top(), width(), height());
}

void centreByFrame(QWidget *window, const QRect &area)
{
    const std::optional<QMargins> knownFrame = frameOfAShownForm();
    const QMargins frame = knownFrame
        ? *knownFrame
        : Desktop::frameExtentsBeforeShowing(window).value_or(QMargins());
    const QSize outer = window->size().grownBy(frame);
    const int left = std::max(0, (area.width() - outer.width()) / 2);
    const int top = std::max(0, (area.height() - outer.height()) / 2);
    window->setGeometry(QRect(
        QPoint(area.left() + left + frame.left(), area.top() + top + frame.top()), window->size()));
}

bool TForm::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowBlocked || type == QEvent::WindowUnblocked) {
        m_blocked = type == QEvent::WindowBlocked;
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent notice(this, changed);
        QAccessible::updateAccessibility(&notice);
    }
    return QWidget::event(event);
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (m_modalLoop) {
        event->ignore();
        setModalResult(mrCancel);
    } else if (m_closeRequestHandler) {
        // The main form is not hidden here: ending the program hides every window.
        event->ignore();
        m_closeRequestHandler();
    } else {
        QWidget::closeEvent(event);
    }
}

void TForm::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous() && testAttribute(Qt::WA_WState_Created))
        m_lastGeometry = geometry();
    QWidget::hideEvent(event);
}

} // namespace Platform
