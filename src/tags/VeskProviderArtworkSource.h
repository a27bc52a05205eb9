#pragma once

#include "VeskArtworkSource.h"

#include <memory>

namespace vesk {

class ArtworkProvider;

// The batch's artwork source over an artwork provider of its own, separate
// from the one the main window uses.
class VeskProviderArtworkSource final : public VeskArtworkSource {
public:
    VeskProviderArtworkSource();
    explicit VeskProviderArtworkSource(std::unique_ptr<ArtworkProvider> provider);
    ~VeskProviderArtworkSource() override;

    std::optional<QByteArray> artwork(const Track& track, bool allowOnline) override;
    void invalidate(const QSet<QString>& keys) override;
    void cancelNetworkTransfers() override;

private:
    std::unique_ptr<ArtworkProvider> m_provider;
};

} // namespace vesk
