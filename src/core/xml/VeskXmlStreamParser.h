#pragma once

#include "core/VeskResult.h"
#include "core/xml/VeskXmlAttributes.h"
#include "core/xml/VeskXmlParseFailure.h"

#include <QByteArrayView>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vesk {

// What a streamed XML document reports to its reader. Element names and
// text arrive as UTF-8; names are qualified names as written ("itunes:image"),
// namespaces are not processed; text may arrive in several pieces. A handler
// that wants the parse to end calls `VeskXmlStreamParser::stop` with its reason.
class VeskXmlHandler {
public:
    virtual ~VeskXmlHandler() = default;
    virtual void startElement(std::string_view name, const VeskXmlAttributes& attributes) = 0;
    virtual void endElement(std::string_view name) = 0;
    virtual void characters(std::string_view text) = 0;
};

// The one reader of XML from outside: a thin, safe streaming parser (expat),
// fed in blocks or given a whole document. A document that declares an
// entity (internal, external or parameter), or refers to one it does not
// declare, is refused at that point; external entities and external DTDs
// are never read, and the library's amplification limit stays on as a second
// guard. Time and memory stay linear in the input: a single tag, comment or
// declaration longer than 512 KB, and a document using more than 100,000
// different attribute names, are refused; nesting is left to the reader.
// The current task's cancellation (VeskTaskContext) is looked at from inside
// the parse, at every element, text piece, comment, allocation and 64 KB of
// input, and ends it at once. One parser reads one document.
class VeskXmlStreamParser {
public:
    enum class Encoding {
        // Taken from the byte order mark or the XML declaration, else UTF-8:
        // for bytes straight from a file (UTF-8, UTF-16, ISO-8859-1, US-ASCII).
        Declared,
        // Always UTF-8, whatever the declaration says: for text the caller
        // has already decoded.
        Utf8,
    };

    explicit VeskXmlStreamParser(VeskXmlHandler& handler, Encoding encoding = Encoding::Declared);
    ~VeskXmlStreamParser();
    VeskXmlStreamParser(const VeskXmlStreamParser&) = delete;
    VeskXmlStreamParser& operator=(const VeskXmlStreamParser&) = delete;

    // Parses the next block; `isFinal` marks the last one (which may be
    // empty). Malformed XML fails with the parser's message and its line and
    // column; a stop requested by the handler fails with the handler's error;
    // a cancelled task fails with the cancellation error.
    VeskStatus feed(const char* data, std::size_t size, bool isFinal);
    // The whole document as one final block.
    VeskStatus parse(QByteArrayView document)
    {
        return feed(document.data(), static_cast<std::size_t>(document.size()), true);
    }
    // Ends the parse from within a handler callback; `feed` returns `error`.
    void stop(VeskError error);

    // After `feed` failed because the document is malformed or was refused
    // for an entity: where and why. Absent for a handler's stop, for
    // cancellation, and while nothing failed.
    const std::optional<VeskXmlParseFailure>& failure() const { return m_failure; }

private:
    struct Callbacks;
    VeskStatus parseBlock(const char* data, std::size_t size, bool isFinal);
    void refuse(const char* reason, const QString& message);
    bool stopIfCancelled();

    void* m_parser = nullptr;
    VeskXmlHandler& m_handler;
    std::optional<VeskError> m_stopError;
    std::optional<VeskXmlParseFailure> m_failure;
    // Bytes given to the parser so far, and the length of the unfinished
    // token it kept at the end of the last block.
    qint64 m_parsedBytes = 0;
    qint64 m_unfinishedTokenBytes = 0;
    // Blocks held back until they outgrow that unfinished token.
    std::string m_held;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_set<std::string, NameHash, std::equal_to<>> m_attributeNames;
};

} // namespace vesk
