/*
 * Makes the objects the windows share. They are built and destroyed by their order of declaration
 * in the header, not by the order of the initializers here.
 */
#include "app/WindowServices.h"

#include "app/UtilityWindowPresenter.h"
#include "suite/ProfessionalSuite.h"
#include "ui/artwall/VeskAlbumArtWallImageCache.h"
#include "ui/conversion/ConversionRuns.h"
#include "ui/radio/RadioWindowServices.h"

namespace vesk {

WindowServices::WindowServices(VeskPreferences& preferences)
    : m_artWallImages(std::make_unique<VeskAlbumArtWallImageCache>())
    , m_suite(std::make_unique<ProfessionalSuite>(&preferences))
    , m_radio(std::make_unique<RadioWindowServices>())
    , m_conversions(std::make_unique<ConversionRuns>())
    , m_utilityWindows(std::make_unique<UtilityWindowPresenter>())
{
}

// Defined here because unique_ptr needs the complete types, which the includes above supply, to
// delete them.
WindowServices::~WindowServices() = default;

} // namespace vesk
