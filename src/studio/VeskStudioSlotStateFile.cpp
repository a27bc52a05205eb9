/*
 * Translates the effect slots to and from JSON and moves them to and from disk. Loading runs
 * decode(), which hands each object to decodeSlot(), and then sanitize(); saving goes from
 * enqueue() or flush() through m_writer to write(), which calls encode() and the atomic file
 * write. Decoding is strict and rejects a whole copy for one malformed entry, while sanitize()
 * only clears the slot or state concerned.
 */
#include "VeskStudioSlotStateFile.h"

#include "VeskAudioUnitDescriptor.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskPersistenceLoad.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cmath>

namespace vesk {

namespace {

// Both decodeSlot() and encode() use these keys. Renaming a required one makes existing files
// undecodable, and renaming an optional one silently loses its value.
const QString kTypeKey = QStringLiteral("componentType");
const QString kSubTypeKey = QStringLiteral("componentSubType");
const QString kManufacturerKey = QStringLiteral("componentManufacturer");
const QString kPluginURIKey = QStringLiteral("pluginURI");
const QString kFullStateKey = QStringLiteral("fullState");
const QString kBypassedKey = QStringLiteral("bypassed");

VeskError undecodable(const QString& message = QStringLiteral("The effect slot file cannot be read."))
{
    return VeskError::decoding(message);
}

// Reads a whole number that fits 32 bits. JSON numbers arrive as doubles, which hold all such
// values exactly. The range is tested before the cast because converting an out-of-range double is
// undefined: 4294967296 fails the range test and 1.5 fails the floor test.
std::optional<uint32_t> code(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || number > 4294967295.0 || std::floor(number) != number)
        return std::nullopt;
    return uint32_t(number);
}

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard base64 with padding and nothing else: no line breaks, no
// spaces, no URL alphabet, no missing padding.
std::optional<QByteArray> strictBase64(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    // Characters outside Latin-1 may be dropped or replaced with a question mark; the size
    // comparison catches the first case and the alphabet test below the second. Empty text passes
    // and gives an empty array, which stays distinct from no state at all.
    if (bytes.size() != text.size() || bytes.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // At most two padding signs are set aside. "QQ==" leaves "QQ" to check and passes, while
    // "Q===" leaves "Q=" and fails on the remaining sign.
    while (padding < 2 && padding < bytes.size() && bytes[bytes.size() - 1 - padding] == '=')
        ++padding;
    for (qsizetype i = 0; i < bytes.size() - padding; ++i) {
        if (!isBase64Character(bytes[i]))
            return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

VeskResult<VeskAudioUnitSlotState> decodeSlot(const QJsonObject& object)
{
    VeskAudioUnitSlotState slot;
    const auto type = code(object.value(kTypeKey));
    const auto subType = code(object.value(kSubTypeKey));
    const auto manufacturer = code(object.value(kManufacturerKey));
    const QJsonValue bypassed = object.value(kBypassedKey);
    // A missing key reads as undefined, which is neither a number nor a boolean, so absent
    // required fields are rejected here as well.
    if (!type || !subType || !manufacturer || !bypassed.isBool())
        return undecodable();
    slot.componentType = *type;
    slot.componentSubType = *subType;
    slot.componentManufacturer = *manufacturer;
    slot.bypassed = bypassed.toBool();
    const QJsonValue uri = object.value(kPluginURIKey);
    // Missing and null both mean no URI; a value of another type rejects the slot. The full state
    // below follows the same rule.
    if (uri.isString())
        slot.pluginURI = uri.toString();
    else if (!uri.isUndefined() && !uri.isNull())
        return undecodable();
    const QJsonValue fullState = object.value(kFullStateKey);
    if (fullState.isString()) {
        auto bytes = strictBase64(fullState.toString());
        if (!bytes)
            return undecodable();
        slot.fullState = std::move(*bytes);
    } else if (!fullState.isUndefined() && !fullState.isNull()) {
        return undecodable();
    }
    return slot;
}

} // namespace

std::optional<QString> VeskStudioSlotStateFile::defaultPath()
{
    auto folder = VeskAppFolders::dataDirectory();
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/StudioAudioUnits.json");
}

VeskResult<VeskAudioUnitStateArchive> VeskStudioSlotStateFile::decode(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return undecodable();
    const QJsonArray entries = document.array();
    // The indexing of the archive below relies on this limit. A shorter array is accepted, and the
    // slots it doesn't reach stay empty.
    if (entries.size() > kMaximumSlots)
        return undecodable(QStringLiteral("LV2 plug-in state contains more than three slots."));
    VeskAudioUnitStateArchive archive;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries.at(i);
        // A null still uses up its position, so [null, {…}] fills the second slot and not the
        // first.
        if (entry.isNull())
            continue;
        if (!entry.isObject())
            return undecodable();
        auto slot = decodeSlot(entry.toObject());
        if (!slot)
            return slot.error();
        archive[size_t(i)] = std::move(*slot);
    }
    return archive;
}

VeskAudioUnitStateArchive VeskStudioSlotStateFile::sanitize(VeskAudioUnitStateArchive archive)
{
    for (auto& slot : archive) {
        if (!slot)
            continue;
        if (!VeskAudioUnitDescriptor::isSupportedType(slot->componentType)) {
            slot.reset();
            continue;
        }
        // The limit applies to the decoded bytes, not to the longer base64 text in the file.
        if (slot->fullState && slot->fullState->size() > kMaximumFullStateBytes)
            slot->fullState.reset();
    }
    return archive;
}

VeskResult<QByteArray> VeskStudioSlotStateFile::encode(const VeskAudioUnitStateArchive& archive)
{
    QJsonArray entries;
    for (const auto& slot : archive) {
        if (!slot) {
            entries.append(QJsonValue::Null);
            continue;
        }
        QJsonObject object;
        // A double is a type QJsonValue takes without ambiguity, and it keeps every 32-bit value
        // exact for code() to read back.
        object.insert(kTypeKey, double(slot->componentType));
        object.insert(kSubTypeKey, double(slot->componentSubType));
        object.insert(kManufacturerKey, double(slot->componentManufacturer));
        // An empty URI is left out, which decodeSlot() reads back as no URI.
        if (!slot->pluginURI.isEmpty())
            object.insert(kPluginURIKey, slot->pluginURI);
        if (slot->fullState)
            object.insert(kFullStateKey, QString::fromLatin1(slot->fullState->toBase64()));
        object.insert(kBypassedKey, slot->bypassed);
        entries.append(object);
    }
    QByteArray data = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    // The limit per slot does not guarantee this one. A state of 8388608 bytes becomes 11184812
    // base64 characters, so three of them take 33554436, already over the 33554432 allowed.
    if (data.size() > kMaximumFileBytes)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace);
    return data;
}

// The writer's callback captures this and reads m_path, so the object must stay at one address.
// m_path is declared before m_writer and therefore outlives it.
VeskStudioSlotStateFile::VeskStudioSlotStateFile(QString path)
    : m_path(std::move(path))
    , m_writer([this](const VeskAudioUnitStateArchive& archive) { return write(archive); })
{
}

std::optional<VeskAudioUnitStateArchive> VeskStudioSlotStateFile::load() const
{
    if (m_path.isEmpty())
        return std::nullopt;
    auto loaded = loadPersistedState<VeskAudioUnitStateArchive>(
        m_path, kMaximumFileBytes, [](const VeskPersistenceCandidate& candidate) { return decode(candidate.data); });
    if (!loaded.state)
        return std::nullopt;
    // Sanitizing comes after a copy has been accepted, so an unsupported type or an oversized
    // state empties its part without sending the load to the backup.
    return sanitize(std::move(*loaded.state));
}

VeskStatus VeskStudioSlotStateFile::write(const VeskAudioUnitStateArchive& archive) const
{
    if (m_path.isEmpty())
        return VeskError::file(VeskFileErrorCode::fileWriteNoPermission);
    auto data = encode(archive);
    if (!data)
        return data.error();
    return VeskAtomicPersistence::write(*data, m_path, kMaximumFileBytes);
}

void VeskStudioSlotStateFile::enqueue(const VeskAudioUnitStateArchive& archive)
{
    m_writer.enqueue(archive, QUuid::createUuid());
}

bool VeskStudioSlotStateFile::flush(const VeskAudioUnitStateArchive& archive)
{
    return m_writer.writeSynchronously(archive, QUuid::createUuid());
}

} // namespace vesk
