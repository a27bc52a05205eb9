/*
 * Both overloads key one map by UTF-8 bytes, so a text met as bytes and later as a QString gets
 * the same shared string.
 */
#include "LibraryStringPool.h"

namespace vesk {

QString LibraryStringPool::intern(std::string_view utf8)
{
    // Empty texts stay out of the map and out of size().
    if (utf8.empty())
        return QStringLiteral("");
    if (auto it = m_byUtf8.find(utf8); it != m_byUtf8.end())
        return it->second;
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    m_byUtf8.emplace(std::string(utf8), text);
    return text;
}

QString LibraryStringPool::intern(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QByteArray utf8 = text.toUtf8();
    // The view points into utf8, which must stay alive through the lookup.
    const std::string_view key(utf8.constData(), static_cast<size_t>(utf8.size()));
    if (auto it = m_byUtf8.find(key); it != m_byUtf8.end())
        return it->second;
    m_byUtf8.emplace(std::string(key), text);
    return text;
}

} // namespace vesk
