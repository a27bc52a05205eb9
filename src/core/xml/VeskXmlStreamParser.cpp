#include "VeskXmlStreamParser.h"

#include "core/VeskTaskContext.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>

namespace vesk {

namespace {

XML_Parser parserOf(void* parser)
{
    return static_cast<XML_Parser>(parser);
}

// Expat's memory, refused once the current task is cancelled: a way to stop
// it inside one large start tag, whose attributes it stores (one allocation
// per new attribute name) before any handler runs. Expat unwinds cleanly
// from a refused allocation and reports "out of memory", which the parser
// then reports as the cancellation it was.
void* allocate(std::size_t size)
{
    return VeskTaskContext::isCancelled() ? nullptr : std::malloc(size);
}

void* reallocate(void* pointer, std::size_t size)
{
    return VeskTaskContext::isCancelled() ? nullptr : std::realloc(pointer, size);
}

void release(void* pointer)
{
    std::free(pointer);
}

const XML_Memory_Handling_Suite kMemory = {&allocate, &reallocate, &release};

// Expat is given the input this much at a time, or more while a long token
// is unfinished, so that it never reads one token again from its start more
// than a few times; cancellation is looked at between steps.
constexpr std::size_t kStepBytes = 64 * 1024;

// Longer single tokens are refused. Expat stores a start tag's attributes in
// one go, without a callback, at a cost that grows with the tag; no document
// this program reads needs a tag, comment or declaration near this long.
constexpr qint64 kMaximumTokenBytes = 512 * 1024;

// Expat keeps every attribute name it meets in one table for the whole
// document; growing it past this many names takes long enough, in one go,
// to be felt by a cancel. Real documents use a few dozen names.
constexpr std::size_t kMaximumAttributeNames = 100'000;

// Errors that only mean the input ended inside the document.
bool isEarlyEnd(XML_Error code)
{
    return code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN || code == XML_ERROR_PARTIAL_CHAR
        || code == XML_ERROR_UNCLOSED_CDATA_SECTION;
}

QString reasonFor(XML_Error code)
{
    if (isEarlyEnd(code))
        return QStringLiteral("Premature end of document");
    QString reason = QString::fromUtf8(XML_ErrorString(code));
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    return reason;
}

} // namespace

struct VeskXmlStreamParser::Callbacks {
    static VeskXmlStreamParser& self(void* userData) { return *static_cast<VeskXmlStreamParser*>(userData); }

    // Whether the handler may still be called: not stopped, not cancelled.
    static bool goesOn(VeskXmlStreamParser& parser) { return !parser.m_stopError && !parser.stopIfCancelled(); }

    static void start(void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        VeskXmlStreamParser& parser = self(userData);
        if (!goesOn(parser))
            return;
        for (const XML_Char** attribute = attributes; *attribute; attribute += 2) {
            const std::string_view attributeName(*attribute);
            if (parser.m_attributeNames.find(attributeName) == parser.m_attributeNames.end())
                parser.m_attributeNames.emplace(attributeName);
        }
        if (parser.m_attributeNames.size() > kMaximumAttributeNames) {
            parser.refuse("More than 100,000 different attribute names",
                QStringLiteral("The file uses more than 100,000 different attribute names."));
            return;
        }
        parser.m_handler.startElement(name, VeskXmlAttributes(attributes));
    }

    static void end(void* userData, const XML_Char* name)
    {
        VeskXmlStreamParser& parser = self(userData);
        if (goesOn(parser))
            parser.m_handler.endElement(name);
    }

    static void text(void* userData, const XML_Char* text, int length)
    {
        VeskXmlStreamParser& parser = self(userData);
        if (length > 0 && goesOn(parser))
            parser.m_handler.characters(std::string_view(text, static_cast<std::size_t>(length)));
    }

    // Comments and processing instructions matter to no reader; they are
    // heard only so that a document made of them still notices a cancel.
    static void comment(void* userData, const XML_Char*) { goesOn(self(userData)); }
    static void instruction(void* userData, const XML_Char*, const XML_Char*) { goesOn(self(userData)); }

    // Any entity declaration ends the parse before it can be used: no
    // document this program reads needs one, and expansion is where the
    // classic XML attacks live.
    static void entityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*)
    {
        self(userData).refuse("XML entity declarations are not allowed",
            QStringLiteral("The file declares an XML entity, which is not allowed."));
    }

    // Reported for a reference to an entity that is not declared where the
    // document has an external DTD that is never read.
    static void skippedEntity(void* userData, const XML_Char*, int)
    {
        self(userData).refuse("Undeclared XML entity",
            QStringLiteral("The file refers to an undeclared XML entity."));
    }
};

VeskXmlStreamParser::VeskXmlStreamParser(VeskXmlHandler& handler, Encoding encoding)
    : m_handler(handler)
{
    // Given an encoding, expat overrides the document's declaration with it;
    // given none, it honours the byte order mark and the declaration.
    XML_Parser parser = XML_ParserCreate_MM(encoding == Encoding::Utf8 ? "UTF-8" : nullptr, &kMemory, nullptr);
    m_parser = parser;
    if (!parser)
        return;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Callbacks::start, &Callbacks::end);
    XML_SetCharacterDataHandler(parser, &Callbacks::text);
    XML_SetCommentHandler(parser, &Callbacks::comment);
    XML_SetProcessingInstructionHandler(parser, &Callbacks::instruction);
    XML_SetEntityDeclHandler(parser, &Callbacks::entityDeclaration);
    XML_SetSkippedEntityHandler(parser, &Callbacks::skippedEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

VeskXmlStreamParser::~VeskXmlStreamParser()
{
    if (m_parser)
        XML_ParserFree(parserOf(m_parser));
}

void VeskXmlStreamParser::stop(VeskError error)
{
    if (m_stopError)
        return;
    m_stopError = std::move(error);
    if (m_parser)
        XML_StopParser(parserOf(m_parser), XML_FALSE);
}

void VeskXmlStreamParser::refuse(const char* reason, const QString& message)
{
    if (m_stopError)
        return;
    XML_Parser parser = parserOf(m_parser);
    m_failure = VeskXmlParseFailure {static_cast<qint64>(XML_GetCurrentLineNumber(parser)),
        static_cast<qint64>(XML_GetCurrentColumnNumber(parser)) + 1, QString::fromUtf8(reason)};
    stop(VeskError::decoding(message));
}

bool VeskXmlStreamParser::stopIfCancelled()
{
    if (!VeskTaskContext::isCancelled())
        return false;
    stop(VeskError::cancelled());
    return true;
}

VeskStatus VeskXmlStreamParser::feed(const char* data, std::size_t size, bool isFinal)
{
    if (m_stopError || stopIfCancelled())
        return *m_stopError;
    if (!m_parser)
        return VeskError::generic(QStringLiteral("The XML parser could not be created."));
    // This expat reads an unfinished token again from its start at every
    // block, which makes a long token quadratic in small blocks. Blocks are
    // held back until they at least match the unfinished token, so each byte
    // is read a bounded number of times.
    const qint64 held = static_cast<qint64>(m_held.size() + size);
    if (!isFinal && m_unfinishedTokenBytes > 0 && held < m_unfinishedTokenBytes) {
        m_held.append(data, size);
        return {};
    }
    if (m_held.empty())
        return parseBlock(data, size, isFinal);
    m_held.append(data, size);
    std::string block = std::move(m_held);
    m_held = std::string();
    return parseBlock(block.data(), block.size(), isFinal);
}

VeskStatus VeskXmlStreamParser::parseBlock(const char* data, std::size_t size, bool isFinal)
{
    XML_Parser parser = parserOf(m_parser);
    while (true) {
        if (stopIfCancelled())
            return *m_stopError;
        // Doubling an unfinished token's room keeps re-reading linear;
        // stopping at the limit keeps a token over it from being finished.
        const std::size_t step = std::max(kStepBytes,
            static_cast<std::size_t>(std::min(m_unfinishedTokenBytes, kMaximumTokenBytes + 1 - m_unfinishedTokenBytes)));
        const int length = static_cast<int>(std::min({size, step, static_cast<std::size_t>(INT_MAX)}));
        const bool last = isFinal && static_cast<std::size_t>(length) == size;
        const XML_Status status = XML_Parse(parser, data, length, last ? XML_TRUE : XML_FALSE);
        if (m_stopError || (status != XML_STATUS_OK && stopIfCancelled()))
            return *m_stopError;
        if (status != XML_STATUS_OK) {
            const XML_Error code = XML_GetErrorCode(parser);
            m_failure = VeskXmlParseFailure {static_cast<qint64>(XML_GetCurrentLineNumber(parser)),
                static_cast<qint64>(XML_GetCurrentColumnNumber(parser)) + 1, reasonFor(code)};
            return VeskError::decoding(QStringLiteral("The file is not well-formed XML: %1 at line %2, column %3.")
                                           .arg(QString::fromUtf8(XML_ErrorString(code)))
                                           .arg(m_failure->line)
                                           .arg(m_failure->column));
        }
        m_parsedBytes += length;
        // Outside a callback the current index is where the parser stopped:
        // the start of the token it keeps for the next step.
        const XML_Index resumeAt = XML_GetCurrentByteIndex(parser);
        m_unfinishedTokenBytes = resumeAt >= 0 ? std::max<qint64>(0, m_parsedBytes - resumeAt) : 0;
        if (m_unfinishedTokenBytes > kMaximumTokenBytes) {
            refuse("A tag, comment or declaration is longer than 512 KB",
                QStringLiteral("The file holds a tag, comment or declaration longer than 512 KB."));
            return *m_stopError;
        }
        data += length;
        size -= static_cast<std::size_t>(length);
        if (size == 0)
            return {};
    }
}

} // namespace vesk
