#include "VeskXmlStreamParser.h"

#include <expat.h>

#include <climits>

namespace vesk {

namespace {

XML_Parser parserOf(void* parser)
{
    return static_cast<XML_Parser>(parser);
}

} // namespace

struct VeskXmlStreamParser::Callbacks {
    static VeskXmlStreamParser& self(void* userData) { return *static_cast<VeskXmlStreamParser*>(userData); }

    static void start(void* userData, const XML_Char* name, const XML_Char**)
    {
        VeskXmlStreamParser& parser = self(userData);
        if (!parser.m_stopError)
            parser.m_handler.startElement(name);
    }

    static void end(void* userData, const XML_Char* name)
    {
        VeskXmlStreamParser& parser = self(userData);
        if (!parser.m_stopError)
            parser.m_handler.endElement(name);
    }

    static void text(void* userData, const XML_Char* text, int length)
    {
        VeskXmlStreamParser& parser = self(userData);
        if (!parser.m_stopError && length > 0)
            parser.m_handler.characters(std::string_view(text, static_cast<std::size_t>(length)));
    }

    // Any entity declaration ends the parse before it can be used: no
    // document this program reads needs one, and expansion is where the
    // classic XML attacks live.
    static void entityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*)
    {
        self(userData).stop(VeskError::decoding(QStringLiteral("The file declares an XML entity, which is not allowed.")));
    }

    // Reported for a reference to an entity that is not declared where the
    // document has an external DTD that is never read.
    static void skippedEntity(void* userData, const XML_Char*, int)
    {
        self(userData).stop(VeskError::decoding(QStringLiteral("The file refers to an undeclared XML entity.")));
    }
};

VeskXmlStreamParser::VeskXmlStreamParser(VeskXmlHandler& handler)
    : m_handler(handler)
{
    XML_Parser parser = XML_ParserCreate("UTF-8");
    m_parser = parser;
    if (!parser)
        return;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Callbacks::start, &Callbacks::end);
    XML_SetCharacterDataHandler(parser, &Callbacks::text);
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

VeskStatus VeskXmlStreamParser::feed(const char* data, std::size_t size, bool isFinal)
{
    if (!m_parser)
        return VeskError::generic(QStringLiteral("The XML parser could not be created."));
    if (m_stopError)
        return *m_stopError;
    XML_Parser parser = parserOf(m_parser);
    while (true) {
        const int length = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
        const bool last = isFinal && static_cast<std::size_t>(length) == size;
        const XML_Status status = XML_Parse(parser, data, length, last ? XML_TRUE : XML_FALSE);
        if (m_stopError)
            return *m_stopError;
        if (status != XML_STATUS_OK) {
            return VeskError::decoding(
                QStringLiteral("The file is not well-formed XML: %1 at line %2, column %3.")
                    .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser))))
                    .arg(XML_GetCurrentLineNumber(parser))
                    .arg(XML_GetCurrentColumnNumber(parser) + 1));
        }
        data += length;
        size -= static_cast<std::size_t>(length);
        if (size == 0)
            return {};
    }
}

} // namespace vesk
