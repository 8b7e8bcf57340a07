// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop/titlebartheme.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QStandardPaths>

#include <dlfcn.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace Desktop {

namespace {

constexpr char windowManagerSchema[] = "org.gnome.desktop.wm.preferences";
constexpr char interfaceSchema[] = "org.gnome.desktop.interface";

// GSettings, from GIO, opened at run time: only a program that draws a title bar of its own
// loads it, where the toolkit's own libraries have brought GLib already.
class DesktopSettings
{
public:
    DesktopSettings();

    std::optional<QString> text(const char *schema, const char *key) const;
    std::optional<double> number(const char *schema, const char *key) const;

private:
    // A GSettings object for schema, or null when the schema or key is not installed.
    void *open(const char *schema, const char *key) const;

    template<typename Function>
    void resolve(Function &function, const char *name)
    {
        function = reinterpret_cast<Function>(m_library ? dlsym(m_library, name) : nullptr);
        m_complete = m_complete && function;
    }

    void *m_library = nullptr;
    bool m_complete = true;
    void *(*m_defaultSource)() = nullptr;
    void *(*m_lookup)(void *source, const char *schema, int recursive) = nullptr;
    int (*m_hasKey)(void *schema, const char *key) = nullptr;
    void (*m_unrefSchema)(void *schema) = nullptr;
    void *(*m_newSettings)(void *schema, void *backend, const char *path) = nullptr;
    char *(*m_string)(void *settings, const char *key) = nullptr;
    double (*m_double)(void *settings, const char *key) = nullptr;
    void (*m_unref)(void *object) = nullptr;
    void (*m_free)(void *memory) = nullptr;
};

// GLib's types stay registered once made, so the library is never closed.
DesktopSettings::DesktopSettings() : m_library(dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_LOCAL))
{
    resolve(m_defaultSource, "g_settings_schema_source_get_default");
    resolve(m_lookup, "g_settings_schema_source_lookup");
    resolve(m_hasKey, "g_settings_schema_has_key");
    resolve(m_unrefSchema, "g_settings_schema_unref");
    resolve(m_newSettings, "g_settings_new_full");
    resolve(m_string, "g_settings_get_string");
    resolve(m_double, "g_settings_get_double");
    resolve(m_unref, "g_object_unref");
    resolve(m_free, "g_free");
}

// Asking GSettings for a schema or key that is not installed would end the program, so both
// are looked up first.
void *DesktopSettings::open(const char *schema, const char *key) const
{
    void *source = m_complete ? m_defaultSource() : nullptr;
    void *found = source ? m_lookup(source, schema, 1) : nullptr;
    if (!found)
        return nullptr;
    void *settings = m_hasKey(found, key) ? m_newSettings(found, nullptr, nullptr) : nullptr;
    m_unrefSchema(found);
    return settings;
}

std::optional<QString> DesktopSettings::text(const char *schema, const char *key) const
{
    void *settings = open(schema, key);
    if (!settings)
        return std::nullopt;
    char *value = m_string(settings, key);
    const QString result = QString::fromUtf8(value);
    m_free(value);
    m_unref(settings);
    return result;
}

std::optional<double> DesktopSettings::number(const char *schema, const char *key) const
{
    void *settings = open(schema, key);
    if (!settings)
        return std::nullopt;
    const double value = m_double(settings, key);
    m_unref(settings);
    return value;
}

// GTK 3's Adwaita and Adwaita-dark, for a window's title bar and its round buttons.
void setAdwaitaColours(TitleBarTheme &theme)
{
    if (theme.dark) {
        theme.active = {QColor(0x2b2b2b), QColor(0x262626), QColor(238, 238, 236, 18),
            QColor(0x070707), QColor(0xeeeeec)};
        theme.inactive = {QColor(0x353535), QColor(0x353535), QColor(238, 238, 236, 18),
            QColor(0x202020), QColor(0x919190)};
        theme.hoverFill = QColor(0x353535);
        theme.hoverBorder = QColor(0x1b1b1b);
        theme.pressedFill = QColor(0x1e1e1e);
        theme.outlineColour = QColor(0, 0, 0, 191);
    } else {
        theme.active = {QColor(0xe1dedb), QColor(0xdad6d2), QColor(255, 255, 255, 204),
            QColor(0xbfb8b1), QColor(0x2e3436)};
        theme.inactive = {QColor(0xf6f5f4), QColor(0xf6f5f4), QColor(255, 255, 255, 204),
            QColor(0xd5d0cc), QColor(0x929595)};
        theme.hoverFill = QColor(0xf7f6f5);
        theme.hoverBorder = QColor(0xcdc7c2);
        theme.pressedFill = QColor(0xd6d1cd);
        theme.outlineColour = QColor(0, 0, 0, 59);
    }
}

// The title bars' font, or else the desktop's, which GTK sets in bold.
QString captionFontDescription(const DesktopSettings &settings)
{
    if (const auto font = settings.text(windowManagerSchema, "titlebar-font"))
        return *font;
    return settings.text(interfaceSchema, "font-name").value_or(QString());
}

TitleBarTheme readTheme()
{
    const DesktopSettings settings;
    TitleBarTheme theme;
    theme.buttonLayout
        = settings.text(windowManagerSchema, "button-layout").value_or(u"appmenu:close"_s);
    theme.captionFontDescription = captionFontDescription(settings);
    // GTK scales every text by the accessibility setting for larger text.
    const double scaling = settings.number(interfaceSchema, "text-scaling-factor").value_or(1);
    if (scaling > 0 && scaling <= 10)
        theme.textScaling = scaling;
    const QString scheme = settings.text(interfaceSchema, "color-scheme").value_or(QString());
    const QString gtkTheme = settings.text(interfaceSchema, "gtk-theme").value_or(QString());
    theme.dark = scheme == u"prefer-dark"_s || gtkTheme.endsWith(u"-dark"_s, Qt::CaseInsensitive);
    const QString iconTheme = settings.text(interfaceSchema, "icon-theme").value_or(QString());
    if (!iconTheme.isEmpty())
        theme.iconThemes << iconTheme;
    theme.iconThemes << u"Adwaita"_s << u"hicolor"_s;
    theme.iconThemes.removeDuplicates();
    setAdwaitaColours(theme);
    return theme;
}

TitleBarPart partNamed(const QString &name, bool *known)
{
    *known = true;
    if (name == u"icon"_s || name == u"menu"_s || name == u"appmenu"_s)
        return TitleBarPart::Icon;
    if (name == u"minimize"_s)
        return TitleBarPart::Minimise;
    *known = name == u"close"_s;
    return TitleBarPart::Close;
}

// The parts of parts that names lists, in its order, each once.
std::vector<TitleBarPart> partsNamed(
    const QString &names, const std::vector<TitleBarPart> &parts, std::vector<TitleBarPart> &placed)
{
    std::vector<TitleBarPart> side;
    const auto list = names.split(u',');
    for (const QString &name : list) {
        bool known = false;
        const TitleBarPart part = partNamed(name.trimmed(), &known);
        const bool wanted = std::find(parts.begin(), parts.end(), part) != parts.end();
        if (known && wanted && std::find(placed.begin(), placed.end(), part) == placed.end()) {
            side.push_back(part);
            placed.push_back(part);
        }
    }
    return side;
}

bool has(const std::vector<TitleBarPart> &parts, TitleBarPart part)
{
    return std::find(parts.begin(), parts.end(), part) != parts.end();
}

// The weight, slant, stretch or capitals that a word of a Pango description names; false when
// it names none of them.
bool applyStyleWord(const QString &word, QFont &font)
{
    static const QHash<QString, int> weights
        = {{u"thin"_s, 100}, {u"ultra-light"_s, 200}, {u"extra-light"_s, 200}, {u"light"_s, 300},
            {u"semi-light"_s, 350}, {u"demi-light"_s, 350}, {u"book"_s, 380}, {u"regular"_s, 400},
            {u"medium"_s, 500}, {u"semi-bold"_s, 600}, {u"demi-bold"_s, 600}, {u"bold"_s, 700},
            {u"ultra-bold"_s, 800}, {u"extra-bold"_s, 800}, {u"heavy"_s, 900}, {u"black"_s, 900},
            {u"ultra-heavy"_s, 1000}, {u"ultra-black"_s, 1000}, {u"extra-black"_s, 1000}};
    static const QHash<QString, int> stretches = {{u"ultra-condensed"_s, QFont::UltraCondensed},
        {u"extra-condensed"_s, QFont::ExtraCondensed}, {u"condensed"_s, QFont::Condensed},
        {u"semi-condensed"_s, QFont::SemiCondensed}, {u"semi-expanded"_s, QFont::SemiExpanded},
        {u"expanded"_s, QFont::Expanded}, {u"extra-expanded"_s, QFont::ExtraExpanded},
        {u"ultra-expanded"_s, QFont::UltraExpanded}};
    const QString lower = word.toLower();
    if (const auto weight = weights.constFind(lower); weight != weights.cend())
        font.setWeight(QFont::Weight(*weight));
    else if (const auto stretch = stretches.constFind(lower); stretch != stretches.cend())
        font.setStretch(*stretch);
    else if (lower == u"italic"_s)
        font.setStyle(QFont::StyleItalic);
    else if (lower == u"oblique"_s)
        font.setStyle(QFont::StyleOblique);
    else if (lower == u"small-caps"_s)
        font.setCapitalization(QFont::SmallCaps);
    else
        return lower == u"normal"_s || lower == u"roman"_s;
    return true;
}

// A size in points, or in pixels with "px"; a zero or absurd one is not a size.
bool applySize(const QString &word, QFont &font)
{
    const bool pixels = word.endsWith(u"px"_s, Qt::CaseInsensitive);
    bool number = false;
    const double size = (pixels ? word.chopped(2) : word).toDouble(&number);
    if (!number || !(size > 0 && size <= 1000))
        return false;
    if (pixels)
        font.setPixelSize(std::max(1, qRound(size)));
    else
        font.setPointSizeF(size);
    return true;
}

QStringList familiesOf(const QStringList &words)
{
    QStringList families;
    const auto names = words.join(u' ').split(u',');
    for (const QString &name : names) {
        if (!name.trimmed().isEmpty())
            families << name.trimmed();
    }
    return families;
}

QString glyphPath(const QString &folder, const QString &theme, int size, const QString &name)
{
    return u"%1/icons/%2/%3x%3/ui/%4.symbolic.png"_s.arg(folder, theme).arg(size).arg(name);
}

// The theme's picture nearest above side, or its largest: drawn smaller rather than larger.
QImage findGlyph(const QString &name, int side)
{
    static constexpr int sizes[] = {16, 24, 32, 48, 64, 96};
    const QStringList folders
        = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    const int *size = std::find_if(
        std::begin(sizes), std::end(sizes), [side](int candidate) { return candidate >= side; });
    const int wanted = size == std::end(sizes) ? sizes[std::size(sizes) - 1] : *size;
    for (const QString &theme : titleBarTheme().iconThemes) {
        for (const QString &folder : folders) {
            const QString path = glyphPath(folder, theme, wanted, name);
            if (QFile::exists(path))
                return QImage(path);
        }
    }
    return QImage();
}

} // namespace

TitleBarLayout placeParts(const QString &buttonLayout, const std::vector<TitleBarPart> &parts)
{
    const qsizetype colon = buttonLayout.indexOf(u':');
    std::vector<TitleBarPart> placed;
    TitleBarLayout layout;
    layout.left = partsNamed(buttonLayout.left(colon), parts, placed);
    if (colon >= 0)
        layout.right = partsNamed(buttonLayout.mid(colon + 1), parts, placed);
    if (has(parts, TitleBarPart::Close) && !has(placed, TitleBarPart::Close))
        layout.right.push_back(TitleBarPart::Close);
    const bool closeOnTheLeft = has(layout.left, TitleBarPart::Close);
    if (has(parts, TitleBarPart::Minimise) && !has(placed, TitleBarPart::Minimise)) {
        auto &side = closeOnTheLeft ? layout.left : layout.right;
        const auto close = std::find(side.begin(), side.end(), TitleBarPart::Close);
        side.insert(closeOnTheLeft ? std::next(close) : close, TitleBarPart::Minimise);
    }
    if (has(parts, TitleBarPart::Icon) && !has(placed, TitleBarPart::Icon)) {
        if (closeOnTheLeft)
            layout.right.push_back(TitleBarPart::Icon);
        else
            layout.left.insert(layout.left.begin(), TitleBarPart::Icon);
    }
    return layout;
}

QFont fontFromDescription(const QString &description, const QFont &fallback)
{
    QFont font = fallback;
    QStringList words = description.split(u' ', Qt::SkipEmptyParts);
    if (!words.isEmpty() && applySize(words.last(), font))
        words.removeLast();
    while (!words.isEmpty() && applyStyleWord(words.last(), font))
        words.removeLast();
    if (const QStringList families = familiesOf(words); !families.isEmpty())
        font.setFamilies(families);
    return font;
}

QFont TitleBarTheme::captionFont() const
{
    QFont fallback = QApplication::font();
    fallback.setWeight(QFont::Bold);
    QFont font = fontFromDescription(captionFontDescription, fallback);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * textScaling);
    else
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * textScaling)));
    return font;
}

int TitleBarTheme::barHeight() const
{
    const int caption = QFontMetrics(captionFont()).height();
    return 2 * padding + std::max({contentHeight, buttonSide, caption}) + 1;
}

const TitleBarTheme &titleBarTheme()
{
    static const TitleBarTheme theme = readTheme();
    return theme;
}

QImage symbolicGlyph(const QString &name, int side)
{
    static QHash<QString, QImage> known;
    const QString key = name + u'/' + QString::number(side);
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    QImage glyph = findGlyph(name, side);
    if (!glyph.isNull() && glyph.size() != QSize(side, side))
        glyph = glyph.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!glyph.isNull())
        glyph = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    known.insert(key, glyph);
    return glyph;
}

} // namespace Desktop
