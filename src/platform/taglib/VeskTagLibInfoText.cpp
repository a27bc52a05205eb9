#include "VeskTagLibInfoText.h"

#include "core/VeskText.h"

#include <taglib/infotag.h>

#include <algorithm>

namespace vesk {

namespace {

class InfoTextHandler final : public TagLib::RIFF::Info::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override
    {
        // A field ends at its first zero byte, as TagLib's own reader has it.
        const char* begin = data.data();
        const char* end = std::find(begin, begin + data.size(), '\0');
        const QString text = VeskText::decodeUtf8OrWindows1252(QByteArrayView(begin, end - begin));
        return TagLib::String(text.toStdString(), TagLib::String::UTF8);
    }
};

} // namespace

void veskUseInfoTextDecoding()
{
    static const InfoTextHandler handler;
    [[maybe_unused]] static const bool installed = [] {
        TagLib::RIFF::Info::Tag::setStringHandler(&handler);
        return true;
    }();
}

} // namespace vesk
