#pragma once

#include <QString>

namespace tidelo {

// Text for a line of a manual page: backslashes and hyphens escaped, a leading dot or apostrophe
// kept from being read as a request, and a break point (\:) after each Chinese character, which
// groff would otherwise not break between and so could not fill a line of them.
inline QString troffText(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\e");
        else if (c == u'-')
            out += QStringLiteral("\\-");
        else
            out += c;
        const char16_t u = c.unicode();
        if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF))
            out += QStringLiteral("\\:");
    }
    if (out.startsWith(u'.') || out.startsWith(u'\'')) out.prepend(QStringLiteral("\\&"));
    return out;
}

}  // namespace tidelo
