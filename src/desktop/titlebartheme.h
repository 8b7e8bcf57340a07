// SPDX-License-Identifier: GPL-2.0-or-later
// The look of the program's own title bar, as the desktop's own windows have it: where the
// parts go, the caption's font and the light or dark preference are GNOME's settings
// (org.gnome.desktop.wm.preferences button-layout and titlebar-font,
// org.gnome.desktop.interface color-scheme, gtk-theme, icon-theme and text-scaling-factor),
// read once through GSettings where its schemas are installed, GNOME's defaults elsewhere;
// sizes and colours are those of the title bar that GTK 3's Adwaita theme gives a window,
// and the boxes' glyphs are the icon theme's symbolic window icons.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace Desktop {

enum class TitleBarPart { Icon, Minimise, Close };

// The parts of a bar by the side they stand on, each list in order from left to right.
struct TitleBarLayout
{
    std::vector<TitleBarPart> left;
    std::vector<TitleBarPart> right;

    bool operator==(const TitleBarLayout &) const = default;
};

// Places parts, those a window's bar has, by a GNOME button layout: the names before the
// colon go on the left, those after it on the right, in their order ("icon", "menu" and
// "appmenu" stand for the icon, "minimize" and "close" for the boxes; others are passed
// over). A part that the layout does not name is put where GNOME's own windows would put
// it: the close box at the right end, the minimise box beside the close box, on its inner
// side, and the icon at the outer end of the side without the close box.
TitleBarLayout placeParts(const QString &buttonLayout, const std::vector<TitleBarPart> &parts);

// A Pango font description such as "Cantarell Bold 11": families, style words (weight,
// slant, stretch, small capitals) and a size in points, or in pixels with "px". What the
// description leaves out is fallback's.
QFont fontFromDescription(const QString &description, const QFont &fallback);

struct TitleBarColours
{
    QColor top; // the bar's shading, its first row
    QColor bottom; // and its last row above the line under it
    QColor highlight; // the light edge along its top
    QColor border; // the line under it
    QColor ink; // caption and glyphs
};

struct TitleBarTheme
{
    // Adwaita's title bar of a window: 4 pixels round contents at least 28 high, a line under
    // it; round buttons of 26 inside a one-pixel border, 6 apart, with 16-pixel glyphs; a
    // 12-pixel margin on each side of the caption; top corners rounded by 8; and a one-pixel
    // outline round the window.
    static constexpr int padding = 4;
    static constexpr int contentHeight = 28;
    static constexpr int buttonSide = 28;
    static constexpr int spacing = 6;
    static constexpr int glyphSide = 16;
    static constexpr int captionMargin = 12;
    static constexpr int cornerRadius = 8;
    static constexpr int outline = 1;

    QString captionFontDescription;
    double textScaling = 1;
    QString buttonLayout;
    bool dark = false;
    QStringList iconThemes;
    // While the window is active, and while another is.
    TitleBarColours active;
    TitleBarColours inactive;
    // A button under the pointer, and pressed.
    QColor hoverFill;
    QColor hoverBorder;
    QColor pressedFill;
    QColor outlineColour;

    // The caption's font: the description's, bold unless it says otherwise, scaled. Made at
    // each call, since the theme is kept for the whole run, and a font kept beyond the
    // toolkit's end would outlive the font engines it holds.
    QFont captionFont() const;
    // The bar's height: its contents, the caption's line at least, with padding and line.
    int barHeight() const;
};

// The desktop's look, read on first use and kept.
const TitleBarTheme &titleBarTheme();

// The shape of the icon theme's symbolic icon name ("window-close-symbolic") at side device
// pixels, as an alpha mask to fill with a colour; null when no theme has it.
QImage symbolicGlyph(const QString &name, int side);

} // namespace Desktop
