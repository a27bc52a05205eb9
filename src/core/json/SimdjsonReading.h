#pragma once

#include <QByteArray>
#include <QString>

#include <simdjson.h>

#include <string_view>

// What every reader of a simdjson document needs: parsing a QByteArray
// without reading past its allocation, counting past simdjson's saturated
// sizes, and turning its UTF-8 views into QString.
namespace vesk::SimdjsonReading {

// Allocated bytes after the last one, which simdjson may read as padding;
// none for a buffer that does not own its bytes (fromRawData).
qsizetype spaceAfterEnd(const QByteArray& bytes);

// Whether simdjson must copy the bytes to have its padding behind them.
bool needsPaddingCopy(const QByteArray& bytes);

// Parses the whole buffer, copying it only when the room behind it is too
// short for simdjson's padding. The element lives as long as the parser.
simdjson::simdjson_result<simdjson::dom::element> parse(simdjson::dom::parser& parser, const QByteArray& bytes);

// The whole buffer as a JSON object: fails alike for text that is no JSON
// and for a document whose top level is not an object.
simdjson::simdjson_result<simdjson::dom::object> parseObject(simdjson::dom::parser& parser, const QByteArray& bytes);

// The number of members or elements: simdjson saturates the stored count,
// so a large container is counted by walking it.
qint64 count(simdjson::dom::object object);
qint64 count(simdjson::dom::array array);

QString text(std::string_view utf8);

} // namespace vesk::SimdjsonReading
