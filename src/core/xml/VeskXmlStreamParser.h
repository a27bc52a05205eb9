#pragma once

#include "core/VeskResult.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vesk {

// What a streamed XML document reports to its reader. Element names and
// text arrive as UTF-8; text may arrive in several pieces. A handler that
// wants the parse to end calls `VeskXmlStreamParser::stop` with its reason.
class VeskXmlHandler {
public:
    virtual ~VeskXmlHandler() = default;
    virtual void startElement(std::string_view name) = 0;
    virtual void endElement(std::string_view name) = 0;
    virtual void characters(std::string_view text) = 0;
};

// A thin, safe streaming XML parser for outside documents, fed in blocks.
// A document that declares an entity, or refers to one it does not declare,
// is refused at that point; external entities and external DTDs are never
// read, and the library's amplification limit stays on as a second guard.
// Attributes are not reported. One parser reads one document.
class VeskXmlStreamParser {
public:
    explicit VeskXmlStreamParser(VeskXmlHandler& handler);
    ~VeskXmlStreamParser();
    VeskXmlStreamParser(const VeskXmlStreamParser&) = delete;
    VeskXmlStreamParser& operator=(const VeskXmlStreamParser&) = delete;

    // Parses the next block; `isFinal` marks the last one (which may be
    // empty). Malformed XML fails with the parser's message and its line and
    // column; a stop requested by the handler fails with the handler's error.
    VeskStatus feed(const char* data, std::size_t size, bool isFinal);
    // Ends the parse from within a handler callback; `feed` returns `error`.
    void stop(VeskError error);

private:
    struct Callbacks;
    void* m_parser = nullptr;
    VeskXmlHandler& m_handler;
    std::optional<VeskError> m_stopError;
};

} // namespace vesk
