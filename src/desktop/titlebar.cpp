// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop/titlebar.h"

#include "activation/activationmodule.h"
#include "desktop/display.h"
#include "desktop/titlebartheme.h"
#include "desktop/windowmenu.h"
#include "errors/handlers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace Desktop {

namespace {

// The program icon drawn for 16 pixels, the size of a title bar's icon.
namespace Pictures {
#include "resources/arcolino-16.xpm"
} // namespace Pictures

std::optional<bool> &decidedOwnTitleBars()
{
    static std::optional<bool> own;
    return own;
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

// A rectangle whose top corners are rounded by radius, its bottom ones square.
QPainterPath roundedAtTheTop(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    QPainterPath squareBottom;
    squareBottom.addRect(rect.adjusted(0, rect.height() / 2, 0, 0));
    return path.united(squareBottom).simplified();
}

// The icon enlarged pixel for pixel on a dense screen, as the program's pictures are, so
// that it shows only the picture's own colours.
QPixmap barIcon(qreal ratio)
{
    static const QImage picture(Pictures::arcolino_16);
    const int factor = std::max(1, qRound(ratio));
    QPixmap icon = QPixmap::fromImage(
        picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    icon.setDevicePixelRatio(factor);
    return icon;
}

// The colours of the bar as its window is shown now: active, or behind another.
const TitleBarColours &shadesFor(const QWidget *widget)
{
    const TitleBarTheme &theme = titleBarTheme();
    return widget->isActiveWindow() ? theme.active : theme.inactive;
}

// One box of the bar: a round button that never takes the keyboard focus, so that the
// window's own keyboard order stays as it is, shaded while the pointer is over it.
class TitleBox : public QAbstractButton
{
public:
    TitleBox(TitleBarPart part, QWidget *bar) : QAbstractButton(bar), m_part(part)
    {
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(part == TitleBarPart::Minimise ? u"Minimise"_s : u"Close"_s);
    }

protected:
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse())
            drawRound(painter);
        drawGlyph(painter, shadesFor(this).ink);
    }

private:
    void drawRound(QPainter &painter) const
    {
        const TitleBarTheme &theme = titleBarTheme();
        painter.setPen(isDown() ? Qt::NoPen : QPen(theme.hoverBorder, 1));
        painter.setBrush(isDown() ? theme.pressedFill : theme.hoverFill);
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

    void drawGlyph(QPainter &painter, const QColor &ink) const
    {
        const int side = TitleBarTheme::glyphSide;
        const QRectF place((width() - side) / 2.0, (height() - side) / 2.0, side, side);
        const qreal ratio = devicePixelRatioF();
        const QString name = m_part == TitleBarPart::Close ? u"window-close-symbolic"_s
                                                           : u"window-minimize-symbolic"_s;
        const QImage shape = symbolicGlyph(name, qRound(side * ratio));
        if (shape.isNull()) {
            drawOwnGlyph(painter, place, ink);
            return;
        }
        QImage glyph(shape.size(), QImage::Format_ARGB32_Premultiplied);
        glyph.fill(ink);
        QPainter tint(&glyph);
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tint.drawImage(0, 0, shape);
        tint.end();
        glyph.setDevicePixelRatio(ratio);
        painter.drawImage(place.topLeft(), glyph);
    }

    // Where the icon theme has no window icons: the same shapes, drawn.
    void drawOwnGlyph(QPainter &painter, const QRectF &place, const QColor &ink) const
    {
        const qreal unit = place.width() / 16;
        if (m_part == TitleBarPart::Minimise) {
            painter.fillRect(
                QRectF(place.left() + 4 * unit, place.top() + 10 * unit, 8 * unit, 2 * unit), ink);
            return;
        }
        painter.setPen(QPen(ink, 1.5 * unit, Qt::SolidLine, Qt::FlatCap));
        const QRectF cross = place.adjusted(4.5 * unit, 4.5 * unit, -4.5 * unit, -4.5 * unit);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.bottomLeft(), cross.topRight());
    }

    TitleBarPart m_part;
};

class TitleBar : public QWidget
{
public:
    TitleBar(QWidget *window, TitleBarKind kind);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void minimiseBoxClick(QObject *sender);
    void closeBoxClick(QObject *sender);
    void makeBoxes();
    void showCaption();
    void drawFrame();
    void placeSide(const std::vector<TitleBarPart> &side, int left);
    int sideWidth(const std::vector<TitleBarPart> &side) const;
    QRect slotOf(int left) const;

    QWidget *m_window;
    TitleBarKind m_kind;
    TitleBarLayout m_layout;
    QLabel *m_caption;
    TitleBox *m_minimise = nullptr;
    TitleBox *m_close = nullptr;
    std::optional<QRect> m_icon;
};

std::vector<TitleBarPart> partsOf(TitleBarKind kind)
{
    if (kind == TitleBarKind::MessageBox)
        return {TitleBarPart::Close};
    return {TitleBarPart::Icon, TitleBarPart::Minimise, TitleBarPart::Close};
}

TitleBar::TitleBar(QWidget *window, TitleBarKind kind)
    : QWidget(window)
    , m_window(window)
    , m_kind(kind)
    , m_layout(placeParts(titleBarTheme().buttonLayout, partsOf(kind)))
    , m_caption(new QLabel(this))
{
    const TitleBarTheme &theme = titleBarTheme();
    makeBoxes();
    // The caption and glyphs fade while the window is not the active one.
    QPalette shades = palette();
    shades.setColor(QPalette::Active, QPalette::WindowText, theme.active.ink);
    shades.setColor(QPalette::Inactive, QPalette::WindowText, theme.inactive.ink);
    setPalette(shades);
    m_caption->setFont(theme.captionFont());
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setTextFormat(Qt::PlainText);
    // A press on the caption is the bar's own, as it came from the seat.
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    const int outline = TitleBarTheme::outline;
    setGeometry(outline, outline, window->width() - 2 * outline, theme.barHeight());
    window->installEventFilter(this);
    showCaption();
}

// Made in the order they are shown, from left to right, in which a screen reader offers
// them after the caption.
void TitleBar::makeBoxes()
{
    std::vector<TitleBarPart> parts = m_layout.left;
    parts.insert(parts.end(), m_layout.right.begin(), m_layout.right.end());
    for (const TitleBarPart part : parts) {
        if (part == TitleBarPart::Minimise) {
            m_minimise = new TitleBox(part, this);
            Errors::bindEvent(
                m_minimise, &QAbstractButton::clicked, this, &TitleBar::minimiseBoxClick);
        } else if (part == TitleBarPart::Close) {
            m_close = new TitleBox(part, this);
            Errors::bindEvent(m_close, &QAbstractButton::clicked, this, &TitleBar::closeBoxClick);
        }
    }
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Resize)
        resize(m_window->width() - 2 * TitleBarTheme::outline, height());
    else if (event->type() == QEvent::WindowTitleChange)
        showCaption();
    else if (event->type() == QEvent::ActivationChange)
        update();
    else if (event->type() == QEvent::Paint)
        drawFrame();
    return false;
}

// The window itself draws nothing: its background is left see-through, so that its top
// corners can be round. Painted here are the outline round bar and client area, and the
// client area's background, which the toolkit would otherwise have filled.
void TitleBar::drawFrame()
{
    QPainter painter(m_window);
    painter.setRenderHint(QPainter::Antialiasing);
    const TitleBarTheme &theme = titleBarTheme();
    const int outline = TitleBarTheme::outline;
    const QRectF outer = m_window->rect();
    const QRectF inner = outer.adjusted(outline, outline, -outline, -outline);
    const QPainterPath ring = roundedAtTheTop(outer, TitleBarTheme::cornerRadius + outline)
                                  .subtracted(roundedAtTheTop(inner, TitleBarTheme::cornerRadius));
    painter.fillPath(ring, theme.outlineColour);
    const int clientTop = y() + height();
    painter.fillRect(QRect(x(), clientTop, width(), m_window->height() - outline - clientTop),
        m_window->palette().color(QPalette::Window));
}

void TitleBar::minimiseBoxClick(QObject *)
{
    m_window->showMinimized();
}

// A top-level widget's close goes through its window's close, as the compositor's request
// to close does: the window's close handling decides what closing means.
void TitleBar::closeBoxClick(QObject *)
{
    m_window->close();
}

// The compositor moves the window, following the pointer from the press on, and shows its
// window menu for a right click, as for the desktop's own windows, or a click on the icon,
// as on a window menu's button, just under it. Not for a message box: the compositor's menu
// would offer to hide it, which a modal box must not be.
void TitleBar::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    const QPoint at = event->position().toPoint();
    const bool onIcon = m_icon && m_icon->contains(at) && event->button() == Qt::LeftButton;
    const bool asksForMenu = event->button() == Qt::RightButton || onIcon;
    if (asksForMenu && event->spontaneous() && m_kind == TitleBarKind::Window) {
        const QPoint place = onIcon ? m_icon->bottomLeft() + QPoint(0, 1) : at;
        showWindowMenu(m_window, mapTo(m_window, place));
    } else if (!asksForMenu && event->button() == Qt::LeftButton && m_window->windowHandle()) {
        m_window->windowHandle()->startSystemMove();
    }
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TitleBarColours &shades = shadesFor(this);
    const QRectF area = rect();
    const QPainterPath shape = roundedAtTheTop(area, TitleBarTheme::cornerRadius);
    QLinearGradient shading(0, 0, 0, height() - 1);
    shading.setColorAt(0, shades.top);
    shading.setColorAt(1, shades.bottom);
    painter.fillPath(shape, shading);
    QPainterPath topRow;
    topRow.addRect(QRectF(0, 0, width(), 1));
    painter.fillPath(shape.intersected(topRow), shades.highlight);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), shades.border);
    if (m_icon) {
        const QPixmap icon = barIcon(devicePixelRatioF());
        const QSize size = icon.deviceIndependentSize().toSize();
        painter.drawPixmap(m_icon->topLeft()
                + QPoint(
                    (m_icon->width() - size.width()) / 2, (m_icon->height() - size.height()) / 2),
            icon);
    }
}

int TitleBar::sideWidth(const std::vector<TitleBarPart> &side) const
{
    const int count = int(side.size());
    return count * TitleBarTheme::buttonSide + std::max(0, count - 1) * TitleBarTheme::spacing;
}

// A part's square, its left edge at left, centred in the bar's contents above the line.
QRect TitleBar::slotOf(int left) const
{
    const int side = TitleBarTheme::buttonSide;
    const int contents = height() - 1 - 2 * TitleBarTheme::padding;
    return QRect(left, TitleBarTheme::padding + (contents - side) / 2, side, side);
}

void TitleBar::placeSide(const std::vector<TitleBarPart> &side, int left)
{
    for (const TitleBarPart part : side) {
        const QRect slot = slotOf(left);
        if (part == TitleBarPart::Icon)
            m_icon = slot;
        else
            (part == TitleBarPart::Close ? m_close : m_minimise)->setGeometry(slot);
        left += TitleBarTheme::buttonSide + TitleBarTheme::spacing;
    }
}

// The parts stand at the ends, as the layout puts them; the caption is centred on the bar,
// kept as far from either edge as the parts reach from the farther one.
void TitleBar::resizeEvent(QResizeEvent *)
{
    const int padding = TitleBarTheme::padding;
    placeSide(m_layout.left, padding);
    const int rightWidth = sideWidth(m_layout.right);
    placeSide(m_layout.right, width() - padding - rightWidth);
    const int reach
        = padding + std::max(sideWidth(m_layout.left), rightWidth) + TitleBarTheme::captionMargin;
    m_caption->setGeometry(reach, 0, std::max(0, width() - 2 * reach), height() - 1);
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
    std::optional<bool> &own = decidedOwnTitleBars();
    if (!own)
        own = onWayland() && !toolkitDecorationsSwitchedOff() && !compositorDecorates();
    return *own;
}

void setOwnTitleBars(bool own)
{
    decidedOwnTitleBars() = own;
}

QWidget *putOwnTitleBar(QWidget *window, TitleBarKind kind)
{
    for (QObject *child : window->children()) {
        if (auto *bar = dynamic_cast<TitleBar *>(child))
            return bar;
    }
    const auto contents = window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // Before the flags, whose change makes the window anew, with the see-through format.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setWindowFlags((window->windowFlags() & ~titleBarHints) | Qt::FramelessWindowHint);
    auto *bar = new TitleBar(window, kind);
    const int outline = TitleBarTheme::outline;
    const QMargins frame(outline, outline + bar->height(), outline, outline);
    if (QLayout *layout = window->layout()) {
        layout->setContentsMargins(layout->contentsMargins() + frame);
    } else {
        for (QWidget *child : contents) {
            if (!child->isWindow())
                child->move(child->pos() + QPoint(frame.left(), frame.top()));
        }
        const QSize grown = window->size().grownBy(frame);
        // The maximum first: a minimum above it would raise the maximum to it.
        window->setMaximumSize(window->maximumSize().grownBy(frame).boundedTo(
            QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
        window->setMinimumSize(window->minimumSize().grownBy(frame));
        window->resize(grown);
    }
    bar->raise();
    return bar;
}

} // namespace Desktop
