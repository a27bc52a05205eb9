#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <ostream>

// Readable failure messages for Qt values in GoogleTest assertions.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << '<' << url.toString().toStdString() << '>';
}

// Tags read back and the like: one "key: value" line each.
inline void PrintTo(const QMap<QString, QString>& map, std::ostream* out)
{
    for (auto it = map.begin(); it != map.end(); ++it)
        *out << "\n  " << it.key().toStdString() << ": " << it.value().toStdString();
}
