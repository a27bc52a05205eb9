#include "fuzz/FuzzSupport.h"

#include "dsd/VeskDSDFileInfo.h"
#include "dsd/VeskDSDParserError.h"
#include "dsd/VeskDSDReader.h"

using namespace vesk;

// The DSF and DFF parser, and the reader of the audio it describes, on any
// file content. What the parser accepts lies within the file and is read to
// the end without complaint; every refusal is a DSD refusal with a sentence.
int veskFuzzDSDFileInfo(const uint8_t* data, size_t size)
{
    const QString path = fuzz::scratchFolder() + QStringLiteral("/sound.dsd");
    const QByteArray bytes = fuzz::bytes(data, size);
    fuzz::writeFile(path, bytes);
    const auto info = VeskDSDFileInfo::parse(path);
    if (!info.ok()) {
        fuzz::require(info.error().domain == VeskError::Domain::Media && !info.error().message.isEmpty()
                && (VeskDSDParserError::is(info.error(), VeskDSDParserError::Kind::malformed)
                    || VeskDSDParserError::is(info.error(), VeskDSDParserError::Kind::unsupported)),
            "a refusal that is not a DSD refusal with a sentence");
        return 0;
    }
    fuzz::require(info->channels >= 1 && info->channels <= VeskDSDFileInfo::kMaximumChannels, "channel count");
    fuzz::require(info->sampleRate >= VeskDSDFileInfo::kMinimumSampleRate
            && info->sampleRate <= VeskDSDFileInfo::kMaximumSampleRate, "sample rate");
    fuzz::require(info->dataOffset >= 0 && info->dataLength >= 1 && info->dataOffset <= bytes.size()
            && info->dataLength <= bytes.size() - info->dataOffset, "audio outside the file");
    fuzz::require(info->sampleCount >= 1
            && info->sampleCount <= 8 * std::uint64_t(info->dataLength) / std::uint64_t(info->channels),
        "more samples than audio bytes");

    const auto budget = VeskDSDSampleBudget::forSampleCount(info->sampleCount);
    fuzz::require(budget.has_value(), "no budget for an accepted file");
    std::int64_t frames = 0;
    const VeskStatus read = VeskDSDReader::forEachByteFrame(path, *info, *budget,
        [&](const VeskDSDByteFrames& run) {
            frames += run.count;
            return VeskStatus{};
        });
    fuzz::require(read.ok() && frames == budget->bytesPerChannel,
        "the audio of an accepted file could not be read to its budget");
    return 0;
}
