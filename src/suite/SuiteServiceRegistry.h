#pragma once

#include "VeskSerialService.h"

#include "analysis/VeskLibraryAuditService.h"
#include "analysis/VeskWaveformService.h"
#include "conversion/VeskExtendedCodecBridge.h"
#include "devicesync/VeskDeviceSynchronizer.h"
#include "dsd/VeskDSDConverter.h"
#include "organize/VeskLibraryOrganizer.h"
#include "studio/VeskMasteringSRC.h"
#include "tags/VeskArtworkBatchService.h"
#include "tags/VeskMetadataWriter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// One instance of each suite service, each on its own serial queue, for the
// life of the registry, so a suite window reaches a service through it and
// never makes its own. Destroying the registry runs what was submitted and
// joins the queues.
class SuiteServiceRegistry {
public:
    struct Dependencies {
        // Where an FFmpeg program may be, in order; looked at once, here.
        QStringList ffmpegCandidates;
        // The batch artwork's own provider; a new artwork provider when null.
        std::function<std::unique_ptr<VeskArtworkSource>()> makeArtworkSource;
    };

    explicit SuiteServiceRegistry(Dependencies dependencies);
    ~SuiteServiceRegistry();
    SuiteServiceRegistry(const SuiteServiceRegistry&) = delete;
    SuiteServiceRegistry& operator=(const SuiteServiceRegistry&) = delete;

    VeskSerialService<VeskMetadataWriter>& metadataWriter() { return m_metadataWriter; }
    VeskSerialService<VeskArtworkBatchService>& artworkService() { return *m_artworkService; }
    VeskSerialService<VeskDeviceSynchronizer>& deviceSynchronizer() { return m_deviceSynchronizer; }
    // The organizer: its undo first settles runs a crash left unfinished,
    // and moved files' records follow them through the relinker below.
    VeskSerialService<VeskLibraryOrganizer>& libraryOrganizer() { return m_libraryOrganizer; }
    VeskSerialService<VeskWaveformService>& waveformService() { return m_waveformService; }
    VeskSerialService<VeskDSDConverter>& dsdConverter() { return m_dsdConverter; }
    VeskSerialService<VeskLibraryAuditService>& libraryAudit() { return m_libraryAudit; }
    // Decodes what the program cannot read itself with the FFmpeg program
    // found below.
    VeskSerialService<VeskExtendedCodecBridge>& externalDecoder() { return m_externalDecoder; }
    VeskSerialService<VeskMasteringSRC>& masteringConverter() { return m_masteringConverter; }

    // How library and queue records follow files the organizer moved (or
    // moved back), what holds back the watched folders meanwhile, and how
    // the records of copies an undo removed go; none until the
    // application's state exists. Any thread; called on the organizer's
    // thread.
    void setOrganizerRecordRelinker(VeskLibraryOrganizer::RecordRelinker relinker,
        VeskLibraryOrganizer::MoveHold hold = {}, VeskLibraryOrganizer::RecordRemover remover = {});
    // Where the FFmpeg program was found when the registry was made.
    const std::optional<QString>& ffmpegPath() const { return m_ffmpegPath; }
    // Ends a download of the batch artwork's provider that is still running.
    void cancelNetworkTransfers();

private:
    struct RelinkerSlot;

    void configureLibraryOrganizer();

    std::optional<QString> m_ffmpegPath;
    // Shared with the organizer's thread, which may call it while it is set.
    std::shared_ptr<RelinkerSlot> m_relinker;
    VeskArtworkSource* m_artworkSource = nullptr; // owned by the artwork service
    VeskSerialService<VeskMetadataWriter> m_metadataWriter;
    std::unique_ptr<VeskSerialService<VeskArtworkBatchService>> m_artworkService;
    VeskSerialService<VeskDeviceSynchronizer> m_deviceSynchronizer;
    VeskSerialService<VeskLibraryOrganizer> m_libraryOrganizer;
    VeskSerialService<VeskWaveformService> m_waveformService;
    VeskSerialService<VeskDSDConverter> m_dsdConverter;
    VeskSerialService<VeskLibraryAuditService> m_libraryAudit;
    VeskSerialService<VeskExtendedCodecBridge> m_externalDecoder;
    VeskSerialService<VeskMasteringSRC> m_masteringConverter;
};

} // namespace vesk
