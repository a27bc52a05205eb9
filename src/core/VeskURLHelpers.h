#pragma once

#include <QString>

namespace vesk {

// A key under which two spellings of one web address are recognised as the
// same address: the scheme and host in lower case, the fragment removed, and
// nothing else changed (port, user, path and query keep their spelling and
// case, percent-escapes included; no trailing-slash, default-port or
// percent-encoding rules). Takes the address as written, because a QUrl has
// already respelled some escapes. Text that is not an absolute address gives
// itself up to its first "#". Used to de-duplicate stations, feeds, episodes
// and artwork addresses. Never fails.
QString normalizedURLKey(const QString& urlText);

// Whether `text` is an http or https address that QUrl, when it takes it,
// writes back character for character (`toEncoded()`): scheme and host name
// in lower case, a host QUrl cannot read as an IPv4 address and no IDNA
// label, no user, a port without leading zeros, and after the host only
// printable ASCII that QUrl keeps as it is (no percent-escape, no fragment).
// Such a text is also its own `normalizedURLKey`. False says nothing about
// the address: lets a reader skip encoding an address it has just parsed.
bool isPlainHttpURLText(QStringView text);

// The longest prefix of whole user-perceived characters of `text` whose UTF-16
// length is at most `limit`. A character made of several units (an emoji, a
// letter with combining marks) is kept whole or dropped whole. A limit below 1
// gives the empty text. Used where file names are made from titles, which the
// file system limits in UTF-16 units.
QString truncatedToUTF16Length(const QString& text, qsizetype limit);

// The text from UTF-16 offset `position` to the end. The position should lie
// within the text (its length gives the empty text); one outside is clamped.
QString suffixSubstring(const QString& text, qsizetype position);

} // namespace vesk
