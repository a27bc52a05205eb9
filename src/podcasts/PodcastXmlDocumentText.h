#pragma once

#include <QByteArray>
#include <QString>

namespace vesk {

// Turns the bytes of a feed or subscription list, as servers and exporters
// actually write them, into text a strict XML reader accepts without
// weakening what it refuses. Any thread.
namespace PodcastXmlDocumentText {

// The document as text: by its byte order mark; else by the encoding its XML
// declaration names; else by `httpCharset`; else as UTF-8 when it is valid
// UTF-8; else as Windows-1252. The declaration's encoding is then left to
// the reader to ignore, as the text is already decoded.
QString decode(const QByteArray& data, const QString& httpCharset = {});

// Outside CDATA sections and comments: a bare "&" becomes "&amp;", an HTML 4
// named reference ("&nbsp;", "&eacute;") becomes its character, and a
// reference to a name neither XML nor HTML 4 knows is kept as literal text.
// Blanks before the XML declaration are removed. Empty once the current
// task is cancelled.
QString repaired(const QString& text);

} // namespace PodcastXmlDocumentText

} // namespace vesk
