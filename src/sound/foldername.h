// SPDX-License-Identifier: GPL-2.0-or-later
// How a folder's name, bytes from the file system, is shown in a message: as UTF-8 where
// it decodes, with every byte that does not, and every control or formatting character (a
// line break, a bidirectional override), written as an escape (\xE9, \u202E), so that the
// name reads as it is whatever it holds; and a name longer than a message line can carry
// shortened in the middle, keeping its start and its end.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

namespace Platform::Sound {

namespace FolderNameDetail {

// The code point of the well-formed UTF-8 sequence at bytes[at], with its length; a length
// of 0 when the byte there starts none.
struct Decoded
{
    char32_t codePoint = 0;
    qsizetype length = 0;
};

inline Decoded decodeAt(const QByteArray &bytes, qsizetype at)
{
    const auto byte
        = [&bytes](qsizetype index) { return static_cast<unsigned char>(bytes[index]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    const qsizetype length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (length == 0 || lead > 0xf4 || at + length > bytes.size())
        return {};
    char32_t codePoint = lead & (0x7f >> length);
    for (qsizetype index = 1; index < length; ++index) {
        if ((byte(at + index) & 0xc0) != 0x80)
            return {};
        codePoint = (codePoint << 6) | (byte(at + index) & 0x3f);
    }
    // The shortest form only, and no surrogate halves or numbers beyond Unicode.
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10ffff
        || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return {};
    return {codePoint, length};
}

inline bool mustBeEscaped(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

inline QString escaped(const char *format, unsigned value, int digits)
{
    return QString::fromLatin1(format)
        + QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

// Each character as shown: a character, or one escape.
inline QStringList shownPieces(const QByteArray &name)
{
    QStringList pieces;
    for (qsizetype at = 0; at < name.size();) {
        const Decoded decoded = decodeAt(name, at);
        if (decoded.length == 0) {
            pieces << escaped("\\x", static_cast<unsigned char>(name[at]), 2);
            ++at;
            continue;
        }
        if (!mustBeEscaped(decoded.codePoint))
            pieces << QString::fromUcs4(&decoded.codePoint, 1);
        else if (decoded.codePoint < 0x80)
            pieces << escaped("\\x", decoded.codePoint, 2);
        else
            pieces << escaped("\\u", decoded.codePoint, 4);
        at += decoded.length;
    }
    return pieces;
}

} // namespace FolderNameDetail

// Shown whole up to this many characters; a longer name keeps its first and its last
// characters, with "…" between.
constexpr qsizetype shownFolderNameLimit = 160;

inline QString shownFolderName(const QByteArray &name)
{
    const QStringList pieces = FolderNameDetail::shownPieces(name);
    if (pieces.size() <= shownFolderNameLimit)
        return pieces.join(QString());
    // The end names the folder itself, so it keeps the larger share.
    constexpr qsizetype head = shownFolderNameLimit / 3;
    constexpr qsizetype tail = shownFolderNameLimit - head - 1;
    return pieces.mid(0, head).join(QString()) + QChar(0x2026)
        + pieces.mid(pieces.size() - tail).join(QString());
}

} // namespace Platform::Sound
