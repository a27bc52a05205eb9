/*
 * Feeds Qt byte arrays to simdjson and converts what comes back. parse() measures the free room
 * behind the bytes to decide whether simdjson must copy them, and parseObject() chains on its
 * result, so a parse error passes through get_object().
 */
#include "core/json/SimdjsonReading.h"

namespace vesk::SimdjsonReading {

namespace {

// simdjson stores container sizes in 24 bits and saturates there.
constexpr size_t kSaturatedSize = 0xFFFFFF;

template <typename Container>
qint64 countOf(Container container)
{
    const size_t stored = container.size();
    // A stored 0xFFFFFF can mean exactly that many or more, so only smaller sizes are taken as
    // they are.
    if (stored < kSaturatedSize)
        return static_cast<qint64>(stored);
    qint64 count = 0;
    for ([[maybe_unused]] auto item : container)
        ++count;
    return count;
}

} // namespace

qsizetype spaceAfterEnd(const QByteArray& bytes)
{
    // The cast only reaches the data pointer; reading the free space neither detaches nor changes
    // the array.
    return const_cast<QByteArray&>(bytes).data_ptr().freeSpaceAtEnd();
}

bool needsPaddingCopy(const QByteArray& bytes)
{
    return spaceAfterEnd(bytes) < static_cast<qsizetype>(simdjson::SIMDJSON_PADDING);
}

simdjson::simdjson_result<simdjson::dom::element> parse(simdjson::dom::parser& parser, const QByteArray& bytes)
{
    return parser.parse(bytes.constData(), static_cast<size_t>(bytes.size()), needsPaddingCopy(bytes));
}

qint64 count(simdjson::dom::object object)
{
    return countOf(object);
}

qint64 count(simdjson::dom::array array)
{
    return countOf(array);
}

simdjson::simdjson_result<simdjson::dom::object> parseObject(simdjson::dom::parser& parser, const QByteArray& bytes)
{
    return parse(parser, bytes).get_object();
}

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace vesk::SimdjsonReading
