/*
 * Applies the interface scale to the main window's font, icon size and minimum size. The store's
 * scale is clamped, compared with the current one and, if it differs, applied to the window first
 * and passed to the frame keeper second. Sizes are derived from the values recorded at
 * construction, so successive scales do not multiply: a 10 pt font at 1.5 and then 2.0 ends at 20
 * pt, not 30.
 */
#include "app/MainWindowScale.h"

#include "app/MainWindowFrameKeeper.h"

#include "playback/AdvancedAudioSettingsStore.h"

#include <QMainWindow>

#include <algorithm>
#include <cmath>

namespace vesk {

double clampedInterfaceScale(double scale)
{
    // Needed before the clamp, which would let NaN through; infinity also becomes 1.0 rather than
    // the maximum.
    if (!std::isfinite(scale))
        scale = 1.0;
    return std::clamp(scale, kMinimumInterfaceScale, kMaximumInterfaceScale);
}

QSize mainWindowMinimumContentSize(double scale)
{
    const double s = clampedInterfaceScale(scale);
    // Rounded up so the content never gets less than its scaled size: 1.33 gives 745 x 612.
    return QSize(int(std::ceil(kMainContentBaseWidth * s)), int(std::ceil(kMainContentBaseHeight * s)));
}

QSize applyMainWindowMinimumSize(QMainWindow& window, double scale)
{
    const QSize content = mainWindowMinimumContentSize(scale);
    if (QWidget* central = window.centralWidget())
        central->setMinimumSize(content);
    QSize minimum = content;
    // isHidden() is true only for a bar hidden explicitly, so the bar also counts before the
    // window is first shown. A bar that wraps is measured at the content's minimum width.
    if (const QWidget* bar = window.menuWidget(); bar && !bar->isHidden())
        minimum.rheight() += bar->hasHeightForWidth() ? bar->heightForWidth(content.width()) : bar->sizeHint().height();
    window.setMinimumSize(minimum);
    return minimum;
}

MainWindowContentScale::MainWindowContentScale(QMainWindow& window, AdvancedAudioSettingsStore& settings,
    MainWindowFrameKeeper* keeper, QObject* parent)
    : QObject(parent)
    , m_window(&window)
    , m_keeper(keeper)
    , m_baseFont(window.font())
    , m_baseIconSize(window.iconSize())
    , m_scale(clampedInterfaceScale(settings.interfaceScale()))
{
    // Called directly because m_scale already holds this value, and applyInterfaceScale() would
    // return early.
    applyToWindow();
    if (m_keeper)
        m_keeper->applyInterfaceScale(m_scale);
    connect(&settings, &AdvancedAudioSettingsStore::interfaceScaleChanged, this,
        [this, store = &settings] { applyInterfaceScale(store->interfaceScale()); });
}

void MainWindowContentScale::applyInterfaceScale(double scale)
{
    const double s = clampedInterfaceScale(scale);
    // Compares after clamping, so asking for 2.5 while at 2.0 does nothing.
    if (std::isfinite(m_scale) && std::fabs(s - m_scale) <= kInterfaceScaleTolerance)
        return;
    m_scale = s;
    applyToWindow();
    if (m_keeper)
        m_keeper->applyInterfaceScale(s);
}

void MainWindowContentScale::applyToWindow()
{
    if (!m_window)
        return;
    QFont font = m_baseFont;
    // A font set in pixels reports a point size of -1, so the pixel size is scaled instead, to at
    // least 1.
    if (m_baseFont.pointSizeF() > 0)
        font.setPointSizeF(m_baseFont.pointSizeF() * m_scale);
    else if (m_baseFont.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(m_baseFont.pixelSize() * m_scale))));
    m_window->setFont(font);
    m_window->setIconSize(QSize(int(std::lround(m_baseIconSize.width() * m_scale)),
        int(std::lround(m_baseIconSize.height() * m_scale))));
    // With a keeper, the minimum size is left to it. This comes after the font, on which the menu
    // bar's height can depend.
    if (!m_keeper)
        applyMainWindowMinimumSize(*m_window, m_scale);
}

} // namespace vesk

#include "moc_MainWindowScale.cpp"
