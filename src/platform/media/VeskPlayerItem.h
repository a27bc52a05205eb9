#pragma once

#include "VeskAudioTap.h"
#include "VeskMediaAssetInfo.h"

#include "core/VeskError.h"

#include <QObject>
#include <QUrl>

#include <memory>

namespace vesk {

class VeskItemDecoder;
struct VeskItemRenderState;
struct VeskRenderStream;

// One track for the media player: a file or an http(s) stream. Creating an
// item starts opening its source on its own decoder thread; `status` becomes
// ReadyToPlay or Failed (with a sentence) on the main thread. An item is
// played by at most one player and not reused after it was replaced.
// Main thread only.
class VeskPlayerItem : public QObject {
    Q_OBJECT
public:
    enum class Status { Unknown, ReadyToPlay, Failed };
    Q_ENUM(Status)

    explicit VeskPlayerItem(const QUrl& url, QObject* parent = nullptr);
    ~VeskPlayerItem() override;

    QUrl url() const { return m_url; }
    Status status() const { return m_status; }
    // The failure, when status is Failed: `message` is a complete sentence.
    const VeskError& error() const { return m_error; }

    // Known once ready; -1 while unknown (and for streams without a length).
    double durationSeconds() const { return m_durationSeconds; }
    int sourceSampleRate() const { return m_sampleRate; }
    int sourceChannels() const { return m_channels; }
    QString codecName() const { return m_codecName; }
    bool isNetworkStream() const { return m_isNetwork; }
    // False for a live stream: seeks are ignored.
    bool isSeekable() const { return m_isSeekable; }
    // The source's tags as it was opened, in file order; known once ready.
    const QList<VeskMetadataItem>& metadata() const { return m_metadata; }

    // The item's own level, a factor on top of the player's volume (what is
    // heard is the two multiplied, at most full scale): it belongs to the
    // item's frames wherever they are heard, from the first one after a
    // join on, so set it before the item is given to a player, or before it
    // is ready, to have every frame at it. Changed while the item plays, the
    // level moves there as a volume change does. Negative: 0; not finite: 1.
    void setGain(float gain);
    float gain() const;

    // Where the item starts, in item seconds, exact to the sample (a CUE
    // segment's start). Set it before the item is given to a player: its
    // audio is then decoded from there, so it follows another item without a
    // gap from that sample on. Negative or not finite: 0.
    void setStartTime(double seconds);
    double startTime() const { return m_startSeconds; }

    // Where the item ends, in item seconds, honoured to the sample (at the
    // source's rate): a segment end, a trimmed end. Negative or not finite:
    // the true end. May be set while playing: an earlier end cuts what was
    // decoded ahead, a later one reads on past the old end, unless the old
    // end has been heard already (the item has ended).
    void setEndTime(double seconds);
    double endTime() const { return m_endSeconds; }

    // Attaches a processing tap (null detaches). It sees every buffer of this
    // item after decoding and before volume and output, across seeks and
    // output reopens; it is prepared on the audio thread when the item starts
    // playing and unprepared when it stops. A tap replaced while playing is
    // unprepared on the audio thread and released on this thread afterwards
    // (the audio thread never waits for it).
    void setAudioTap(std::shared_ptr<VeskAudioTap> tap);

Q_SIGNALS:
    void statusChanged(vesk::VeskPlayerItem::Status status);
    // An http stream's server sent a new title (decoded text, at most
    // 1,024 characters), in the order the titles came.
    void streamTitleChanged(const QString& title);
    // A decoded run of audio is ready for the player (internal use).
    void streamAvailable();

private:
    friend class VeskMediaPlayer;

    void fail(const VeskError& error);
    // The player asks for audio in its output format, from `seconds`.
    void requestStream(int sampleRate, int channels, double seconds, bool exact);
    std::shared_ptr<VeskRenderStream> takeStream();
    const std::shared_ptr<VeskRenderStream>& latestStream() const { return m_latestStream; }
    VeskItemRenderState& renderState() const { return *m_renderState; }
    // Item seconds of the audio most recently asked for (a seek target), until
    // the render thread plays it.
    uint64_t requestedSerial() const { return m_requestedSerial; }

    QUrl m_url;
    Status m_status = Status::Unknown;
    VeskError m_error;
    double m_durationSeconds = -1;
    int m_sampleRate = 0;
    int m_channels = 0;
    QString m_codecName;
    bool m_isNetwork = false;
    bool m_isSeekable = true;
    QList<VeskMetadataItem> m_metadata;
    double m_startSeconds = 0;
    double m_endSeconds = -1;

    std::shared_ptr<VeskItemRenderState> m_renderState;
    std::shared_ptr<VeskRenderStream> m_latestStream;  // newest stream, handed or not
    bool m_latestTaken = false;
    int m_streamRate = 0;       // format last asked for; 0: the source's own
    int m_streamChannels = 0;
    double m_streamSeconds = 0;
    uint64_t m_requestedSerial = 1;
    std::unique_ptr<VeskItemDecoder> m_decoder;
};

} // namespace vesk
