#pragma once

#include "VeskResult.h"
#include "VeskTaskContext.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

namespace vesk {

// The key under which a persisted dictionary's members are read: made from a
// text it has no integer value; made from an integer its text is that
// integer in decimal.
struct StringCodingKey {
    QString stringValue;
    std::optional<qint64> intValue;

    static StringCodingKey fromString(QString text) { return {std::move(text), std::nullopt}; }
    static StringCodingKey fromInt(qint64 value) { return {QString::number(value), value}; }
    friend bool operator==(const StringCodingKey&, const StringCodingKey&) = default;
};

// Decoding of persisted or downloaded lists and dictionaries that refuses
// more entries than the reader allows, before the excess is decoded. A list
// is accepted whole or not at all. Errors are decoding errors whose `path`
// is the coding path of the container (e.g. "playlists[3].trackIDs") and
// whose message is one of the sentences below; a loader treats such a copy
// as undecodable and tries the next one.
namespace VeskBoundedDecoding {

QString negativeBoundMessage();                      // "Negative collection bound."
QString collectionLimitMessage(qint64 maximumCount); // "Persisted collection exceeds its safety limit of N entries."
QString dictionaryLimitMessage(qint64 maximumCount); // "Persisted dictionary exceeds its safety limit of N entries."

VeskError negativeBound(const QString& codingPath);
VeskError collectionExceedsLimit(qint64 maximumCount, const QString& codingPath);
VeskError dictionaryExceedsLimit(qint64 maximumCount, const QString& codingPath);

// For streaming readers that learn a list's or an object's member count
// before decoding its entries.
VeskStatus checkArrayCount(qint64 count, qint64 maximumCount, const QString& codingPath);
VeskStatus checkDictionaryCount(qint64 count, qint64 maximumCount, const QString& codingPath);

// Decodes every element of `container`, in order, refusing more than
// `maximumCount`. The container is any list reader with
//   std::optional<qint64> count() const;  // when known in advance
//   bool isAtEnd() const;
//   VeskResult<T> decodeNext();           // decodes and advances
//   QString codingPath() const;
// At most `maximumCount` elements are ever decoded or reserved for, whatever
// count the container reports.
template <typename T, typename Container>
VeskResult<QList<T>> decodeArray(Container& container, qint64 maximumCount)
{
    if (maximumCount < 0)
        return negativeBound(container.codingPath());
    const std::optional<qint64> reported = container.count();
    if (reported && *reported > maximumCount)
        return collectionExceedsLimit(maximumCount, container.codingPath());
    QList<T> elements;
    if (reported)
        elements.reserve(static_cast<qsizetype>(std::min(maximumCount, *reported)));
    while (!container.isAtEnd()) {
        if (elements.size() >= maximumCount)
            return collectionExceedsLimit(maximumCount, container.codingPath());
        VeskResult<T> element = container.decodeNext();
        if (!element)
            return element.error();
        elements.append(std::move(element).value());
    }
    return elements;
}

// A list reader over a JSON array with a decoder for one element
// (`decode(const QJsonValue&, const QString& elementPath) -> VeskResult<T>`).
template <typename T, typename DecodeElement>
class JsonArrayContainer {
public:
    JsonArrayContainer(const QJsonArray& array, DecodeElement decode, QString codingPath)
        : m_array(array), m_decode(std::move(decode)), m_codingPath(std::move(codingPath)) {}

    std::optional<qint64> count() const { return m_array.size(); }
    bool isAtEnd() const { return m_index >= m_array.size(); }
    QString codingPath() const { return m_codingPath; }
    VeskResult<T> decodeNext()
    {
        const qsizetype index = m_index++;
        return m_decode(m_array.at(index), m_codingPath + QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
    }

private:
    const QJsonArray& m_array;
    DecodeElement m_decode;
    QString m_codingPath;
    qsizetype m_index = 0;
};

template <typename T, typename DecodeElement>
VeskResult<QList<T>> decodeArray(const QJsonArray& array, qint64 maximumCount, DecodeElement decode,
    const QString& codingPath = {})
{
    JsonArrayContainer<T, DecodeElement> container(array, std::move(decode), codingPath);
    return decodeArray<T>(container, maximumCount);
}

// Decodes the members of a JSON object into a dictionary, refusing more than
// `maximumCount` members. Observes the current task's cancellation before
// listing, after listing, before every 128th member and at the end.
// `decode(const QJsonValue&, const QString& memberPath) -> VeskResult<T>`.
template <typename T, typename DecodeValue>
VeskResult<QHash<QString, T>> decodeDictionary(const QJsonObject& object, qint64 maximumCount, DecodeValue decode,
    const QString& codingPath = {})
{
    constexpr qsizetype kCancellationStride = 128;
    if (maximumCount < 0)
        return negativeBound(codingPath);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    const qint64 count = object.size();
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    if (count > maximumCount)
        return dictionaryExceedsLimit(maximumCount, codingPath);
    QHash<QString, T> entries;
    entries.reserve(static_cast<qsizetype>(count));
    qsizetype position = 0;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it, ++position) {
        if (position % kCancellationStride == 0) {
            if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
                return cancelled.error();
        }
        const StringCodingKey key = StringCodingKey::fromString(it.key());
        VeskResult<T> value = decode(it.value(), codingPath.isEmpty() ? key.stringValue
                                                                      : codingPath + QLatin1Char('.') + key.stringValue);
        if (!value)
            return value.error();
        entries.insert(key.stringValue, std::move(value).value());
    }
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    return entries;
}

} // namespace VeskBoundedDecoding

} // namespace vesk
