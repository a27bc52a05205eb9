#pragma once

#include <memory>

namespace vesk {

class ProfessionalSuite;
class UtilityWindowPresenter;
class VeskAlbumArtWallImageCache;
class VeskPreferences;
struct ConversionRuns;
struct RadioWindowServices;

// The objects the app model owns for its windows beside the state and its
// services: the professional suite (its parts made when first used), the
// radio windows' network services, the art wall's covers, the
// conversion windows' one run at a time and the presenter that keeps the
// open windows. Each outlives every window that is handed it. Main thread
// only.
class WindowServices {
public:
    // The suite keeps `preferences`, which must outlive it.
    explicit WindowServices(VeskPreferences& preferences);
    ~WindowServices();
    WindowServices(const WindowServices&) = delete;
    WindowServices& operator=(const WindowServices&) = delete;

    ProfessionalSuite& suite() const { return *m_suite; }
    RadioWindowServices& radio() const { return *m_radio; }
    VeskAlbumArtWallImageCache& artWallImages() const { return *m_artWallImages; }
    ConversionRuns& conversions() const { return *m_conversions; }
    UtilityWindowPresenter& utilityWindows() const { return *m_utilityWindows; }

private:
    // Before the suite, so gone after it: a Tags & Art run's finish step,
    // which the suite's operations may still hold and run while they end,
    // empties this cache through a plain pointer.
    std::unique_ptr<VeskAlbumArtWallImageCache> m_artWallImages;
    std::unique_ptr<ProfessionalSuite> m_suite;
    std::unique_ptr<RadioWindowServices> m_radio;
    std::unique_ptr<ConversionRuns> m_conversions;
    // Last made, first gone: the windows it still holds go before what they show.
    std::unique_ptr<UtilityWindowPresenter> m_utilityWindows;
};

} // namespace vesk
