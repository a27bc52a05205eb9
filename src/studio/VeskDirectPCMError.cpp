/*
 * Builds the failure values of direct PCM output and turns them into text or the suite's common
 * error type. Each factory sets the kind and just the fields that kind needs; message() then picks
 * the sentence by kind, and toError() wraps it for code that returns a VeskStatus.
 */
#include "VeskDirectPCMError.h"

namespace vesk {

VeskDirectPCMError VeskDirectPCMError::failedStep(int32_t code, const QString& operation)
{
    VeskDirectPCMError error;
    error.kind = Kind::status;
    error.code = code;
    error.operation = operation;
    return error;
}

VeskDirectPCMError VeskDirectPCMError::invalidFormat(const QString& text)
{
    VeskDirectPCMError error;
    error.kind = Kind::invalidFormat;
    error.text = text;
    return error;
}

VeskDirectPCMError VeskDirectPCMError::unsupportedChannels(int count)
{
    VeskDirectPCMError error;
    error.kind = Kind::unsupportedChannelCount;
    error.channelCount = count;
    return error;
}

VeskDirectPCMError VeskDirectPCMError::shutDown()
{
    VeskDirectPCMError error;
    error.kind = Kind::playerShutDown;
    return error;
}

VeskDirectPCMError VeskDirectPCMError::empty()
{
    VeskDirectPCMError error;
    error.kind = Kind::emptyAudio;
    return error;
}

QString VeskDirectPCMError::message() const
{
    switch (kind) {
    case Kind::status: {
        QString text = operation + QStringLiteral(" failed (") + QString::number(code);
        const auto bits = uint32_t(code);
        // Splits the code into bytes, highest first: 0x666D743F adds 'fmt?' to the number. A small
        // negative code such as -22 is 0xFFFFFFEA, whose bytes fall outside the printable range,
        // so the number stands alone.
        const char characters[4] = {char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits)};
        bool printable = true;
        for (char c : characters)
            printable = printable && c >= 0x20 && c <= 0x7E;
        if (printable)
            text += QStringLiteral(", '") + QString::fromLatin1(characters, 4) + QLatin1Char('\'');
        return text + QStringLiteral(").");
    }
    case Kind::invalidFormat: return text;
    case Kind::unsupportedChannelCount:
        return QStringLiteral("Direct PCM supports 1–128 channels; the source reports %1.").arg(channelCount);
    case Kind::playerShutDown: return QStringLiteral("Direct PCM is unavailable after application shutdown has started.");
    case Kind::emptyAudio: return QStringLiteral("The selected audio file contains no decodable PCM frames.");
    }
    return {};
}

VeskError VeskDirectPCMError::toError() const
{
    VeskError error;
    error.domain = VeskError::Domain::Media;
    // Kinds other than status have no number and report 0, so a caller can tell them apart only by
    // the message.
    error.code = kind == Kind::status ? code : 0;
    error.message = message();
    return error;
}

} // namespace vesk
