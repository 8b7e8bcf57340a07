// SPDX-License-Identifier: GPL-2.0-or-later
#include "titlebar.h"

#include "activationmodule.h"
#include "guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {

// The compositor answers at once; this only keeps a stalled one from freezing the program.
constexpr int compositorPatience = 1000;

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(u"wayland"_s);
}

// Read as the toolkit reads it: a number, anything else counting as 0.
bool toolkitDecorationsSwitchedOff()
{
    return qgetenv("QT_WAYLAND_DISABLE_WINDOWDECORATION").toInt() != 0;
}

// The toolkit asks a compositor that offers xdg-decoration to draw every window's title
// bar, and draws its own only where there is none. When the question cannot be asked or is
// not answered, the compositor is taken to draw them, so that the windows stay as the
// toolkit makes them.
bool compositorDecorates()
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    const Activation::Module *module = native ? Activation::module() : nullptr;
    auto *display = module
        ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"))
        : nullptr;
    if (!display)
        return true;
    return module->offersGlobal(display, "zxdg_decoration_manager_v1", compositorPatience) != 0;
}

// What a window asks of the title bar that the window manager or compositor gives it. The
// toolkit drops the frameless hint from a window that asks for any of these.
constexpr Qt::WindowFlags titleBarHints = Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
    | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint;

// The sizes of the bar, all drawn from its font's line height, so that the bar grows with
// the desktop's font and scales with the screen.
struct Metrics
{
    explicit Metrics(const QFont &font) : line(QFontMetrics(font).height()) { }

    int boxSide() const { return line * 3 / 2; }
    int height() const { return boxSide() + line / 2; }
    int gap() const { return line / 4; }
    int margin() const { return line / 3; }
    int stroke() const { return std::max(1, (line + 4) / 9); }

    int line;
};

enum class BoxKind { Minimise, Close };

// One box of the bar: a button that never takes the keyboard focus, so that the window's
// own keyboard order stays as it is, and is drawn as a glyph on the bar's background.
class TitleBox : public QAbstractButton
{
public:
    TitleBox(BoxKind kind, QWidget *bar) : QAbstractButton(bar), m_kind(kind)
    {
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(kind == BoxKind::Minimise ? u"Minimise"_s : u"Close"_s);
    }

protected:
    // Shaded while the pointer is over it.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        if (isDown() || underMouse())
            shade(painter, ink);
        const Metrics metrics(font());
        painter.setPen(QPen(ink, metrics.stroke(), Qt::SolidLine, Qt::RoundCap));
        const qreal half = width() * 0.2;
        const QRectF glyph(QPointF(width() / 2.0 - half, height() / 2.0 - half),
            QPointF(width() / 2.0 + half, height() / 2.0 + half));
        if (m_kind == BoxKind::Close) {
            painter.drawLine(glyph.topLeft(), glyph.bottomRight());
            painter.drawLine(glyph.bottomLeft(), glyph.topRight());
        } else {
            painter.drawLine(glyph.bottomLeft(), glyph.bottomRight());
        }
    }

private:
    void shade(QPainter &painter, QColor ink)
    {
        ink.setAlphaF(isDown() ? 0.25f : 0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        const qreal radius = width() / 6.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }

    BoxKind m_kind;
};

class TitleBar : public QWidget
{
public:
    explicit TitleBar(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void minimiseBoxClick(TObject *sender);
    void closeBoxClick(TObject *sender);
    void showCaption();
    void drawEdge(QWidget *widget);

    QWidget *m_window;
    QLabel *m_caption;
    TitleBox *m_minimise;
    TitleBox *m_close;
};

TitleBar::TitleBar(QWidget *window)
    : QWidget(window)
    , m_window(window)
    , m_caption(new QLabel(this))
    , m_minimise(new TitleBox(BoxKind::Minimise, this))
    , m_close(new TitleBox(BoxKind::Close, this))
{
    // The desktop's font for title bars, the one that message boxes make room for.
    setFont(QApplication::font("QMdiSubWindowTitleBar"));
    // Caption and glyphs fade while the window is not the active one.
    QPalette shades = palette();
    shades.setColor(QPalette::Inactive, QPalette::WindowText,
        shades.color(QPalette::Disabled, QPalette::WindowText));
    setPalette(shades);
    setAutoFillBackground(true);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setTextFormat(Qt::PlainText);
    bindEvent(m_minimise, &QAbstractButton::clicked, this, &TitleBar::minimiseBoxClick);
    bindEvent(m_close, &QAbstractButton::clicked, this, &TitleBar::closeBoxClick);
    setGeometry(0, 0, window->width(), Metrics(font()).height());
    window->installEventFilter(this);
    showCaption();
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Resize)
        resize(m_window->width(), height());
    else if (event->type() == QEvent::WindowTitleChange)
        showCaption();
    else if (event->type() == QEvent::Paint)
        drawEdge(m_window);
    return false;
}

// Without a frame from the compositor a window would run into one of the same colour behind
// it, as a message box over its main window does; a line of the frame's colour marks its
// edge. Drawn on the window's background, which the windows that carry the bar leave to the
// toolkit, and around the controls, which none of them places on its edge; the bar draws its
// stretch of the line itself.
// Filled rather than stroked, so that the line covers whole pixels at every scale.
void TitleBar::drawEdge(QWidget *widget)
{
    QPainter painter(widget);
    const QColor colour = palette().color(QPalette::Dark);
    const int width = widget->width();
    const int height = widget->height();
    painter.fillRect(0, 0, width, 1, colour);
    painter.fillRect(0, height - 1, width, 1, colour);
    painter.fillRect(0, 0, 1, height, colour);
    painter.fillRect(width - 1, 0, 1, height, colour);
}

void TitleBar::minimiseBoxClick(TObject *)
{
    m_window->showMinimized();
}

// A top-level widget's close goes through its window's close, as the compositor's request
// to close does: the window's close handling decides what closing means.
void TitleBar::closeBoxClick(TObject *)
{
    m_window->close();
}

// The compositor moves the window, following the pointer from the press on.
void TitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_window->windowHandle())
        m_window->windowHandle()->startSystemMove();
    event->accept();
}

void TitleBar::paintEvent(QPaintEvent *)
{
    drawEdge(this);
    QPainter(this).fillRect(1, height() - 1, width() - 2, 1, palette().color(QPalette::Mid));
}

// The boxes stand at the right; the caption is centred on the bar, kept as far from the
// left edge as the boxes reach from the right.
void TitleBar::resizeEvent(QResizeEvent *)
{
    const Metrics metrics(font());
    const int side = metrics.boxSide();
    const int top = (height() - side) / 2;
    m_close->setGeometry(width() - metrics.margin() - side, top, side, side);
    m_minimise->setGeometry(m_close->x() - metrics.gap() - side, top, side, side);
    const int reach = width() - m_minimise->x() + metrics.gap();
    m_caption->setGeometry(reach, 0, std::max(0, width() - 2 * reach), height());
    showCaption();
}

// A caption longer than the room for it is cut short with an ellipsis; a screen reader
// still reads all of it.
void TitleBar::showCaption()
{
    const QString caption = m_window->windowTitle();
    m_caption->setText(
        m_caption->fontMetrics().elidedText(caption, Qt::ElideRight, m_caption->width()));
    m_caption->setAccessibleName(caption);
}

} // namespace

bool ownTitleBars()
{
    static const bool own
        = onWayland() && !toolkitDecorationsSwitchedOff() && !compositorDecorates();
    return own;
}

QWidget *putOwnTitleBar(QWidget *window)
{
    for (QObject *child : window->children()) {
        if (auto *bar = dynamic_cast<TitleBar *>(child))
            return bar;
    }
    const auto contents = window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    window->setWindowFlags((window->windowFlags() & ~titleBarHints) | Qt::FramelessWindowHint);
    auto *bar = new TitleBar(window);
    const int height = bar->height();
    if (QLayout *layout = window->layout()) {
        layout->setContentsMargins(layout->contentsMargins() + QMargins(0, height, 0, 0));
    } else {
        for (QWidget *child : contents) {
            if (!child->isWindow())
                child->move(child->pos() + QPoint(0, height));
        }
        // The maximum first: a minimum above it would raise the maximum to it.
        if (window->maximumHeight() < QWIDGETSIZE_MAX)
            window->setMaximumHeight(std::min(window->maximumHeight() + height, QWIDGETSIZE_MAX));
        window->setMinimumHeight(window->minimumHeight() + height);
        window->resize(window->width(), window->height() + height);
    }
    bar->raise();
    return bar;
}

} // namespace Platform
