#pragma once

#include "ParsedPodcastFeed.h"

#include <core/VeskResult.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace vesk {

// Reads an RSS 2.0 or Atom document with the one reader of outside XML
// (VeskXmlStreamParser). Elements are known by their local name, whatever
// their prefix; everything else is ignored, and so is everything inside an
// entry's <source> (the feed an aggregated entry came from). Of an episode's
// media candidates a later one replaces an earlier one only when it is at
// least as playable: audio before anything else, pictures and text last.
// Bounded: 128 levels of nesting, 100,000 characters of text per element,
// 2000 episodes (the rest of the document is not read). Entities declared
// by a DTD are refused, never expanded; nothing outside the document is ever
// read. Observes the current task's cancellation. Any thread.
namespace PodcastFeedParser {

// `httpCharset` is the charset of the response's content type, if any.
// Relative addresses resolve against `baseURL`. The episode list may be
// empty. After a structural error the episodes finished before it are kept;
// with none, the result is "The podcast feed is not valid XML (...)".
VeskResult<ParsedPodcastFeed> parse(const QByteArray& data, const QUrl& baseURL, const QString& httpCharset = {});

// An address in a feed: trimmed, resolved against `baseURL`, kept only when
// it is an http or https address with a host of at most 8192 bytes.
std::optional<QUrl> resolveURL(QStringView text, const QUrl& baseURL);

// The lower-cased part of a qualified name after its last ":".
QString localName(QStringView qualifiedName);

} // namespace PodcastFeedParser

} // namespace vesk
