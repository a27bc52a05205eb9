/*
 * Lays out one table row per mixer channel, with its input, trim, mute, solo and polarity, and
 * keeps the rows in step with the settings store. Edits go straight to the store with the
 * channel's index; the store's change signals then bring the show methods, which reread whole
 * lists and write them into the rows. The buttons above the table act on the store alone and rely
 * on the same signals to update the table. The channel index ties it all together: it is the
 * position in the labels, in the rows and in the store's lists.
 */
#include "ui/audio/ChannelMixerPanel.h"

#include "ui/audio/AudioReadouts.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/WindowSafeSlider.h"

#include "playback/AdvancedAudioSettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace vesk {

namespace {
constexpr int kSectionSpacing = 12;
constexpr int kColumnSpacing = 10;
constexpr int kRowSpacing = 8;
constexpr int kLabelWidth = 34;
constexpr int kInputMenuWidth = 88;
constexpr int kTrimCellSpacing = 8;
constexpr int kTrimTextWidth = 64;

// The values are the grid's column numbers, so their order is the order on screen.
enum Column { outputColumn, inputColumn, trimColumn, muteColumn, soloColumn, polarityColumn };

// Reads a list that may be shorter than the number of channels, giving `missing` past its end. The
// index must not be negative; that is not checked.
template<typename T>
T entry(const QList<T>& values, int index, T missing)
{
    return index < values.size() ? values[index] : missing;
}
} // namespace

// The position is the channel number, for outputs and inputs alike: 3 is LFE in both. The table
// reads a label for each mixer channel, so the list must not be shorter than kMixerChannelCount.
const QStringList& ChannelMixerPanel::channelLabels()
{
    static const QStringList labels{QStringLiteral("L"), QStringLiteral("R"), QStringLiteral("C"),
        QStringLiteral("LFE"), QStringLiteral("Ls"), QStringLiteral("Rs"), QStringLiteral("Lrs"),
        QStringLiteral("Rrs")};
    return labels;
}

ChannelMixerPanel::ChannelMixerPanel(AdvancedAudioSettingsStore& settings, QWidget* parent)
    : AudioSectionBox(QStringLiteral("8-Channel Mixer and Routing"), kSectionSpacing, parent)
    , m_settings(settings)
{
    auto* header = new QHBoxLayout;
    m_enabled = new QCheckBox(QStringLiteral("Enable channel routing and trims"), this);
    header->addWidget(m_enabled);
    header->addStretch(1);
    m_identity = new QPushButton(QStringLiteral("Identity"), this);
    m_swap = new QPushButton(QStringLiteral("Swap L/R"), this);
    m_frontStereo = new QPushButton(QStringLiteral("Front Stereo Only"), this);
    header->addWidget(m_identity);
    header->addWidget(m_swap);
    header->addWidget(m_frontStereo);
    content()->addLayout(header);

    // Must come before the show methods are called or connected, since they use the table and its
    // rows.
    buildTable();
    content()->addWidget(m_table, 0, Qt::AlignLeft);
    content()->addWidget(makeSectionCaption(
        QStringLiteral("Routing is applied to decoded PCM before EQ, crossfeed and dither. The first eight channels "
                       "use the standard L/R/C/LFE/Ls/Rs/Lrs/Rrs labels; channels above eight pass through "
                       "unchanged."),
        this));

    bindSettingBox(
        m_enabled, [this](bool on) { m_settings.setChannelMixerEnabled(on); },
        [this] { return m_settings.channelMixerEnabled(); });
    connect(m_identity, &QPushButton::clicked, this, [this] {
        // Every output takes the input of its own number at 0 dB, with nothing muted, soloed or
        // inverted. One call replaces all five lists.
        m_settings.applyChannelLayout({0, 1, 2, 3, 4, 5, 6, 7}, QList<float>(kMixerChannelCount, 0.0f),
            QList<bool>(kMixerChannelCount, false), QList<bool>(kMixerChannelCount, false),
            QList<bool>(kMixerChannelCount, false));
    });
    connect(m_swap, &QPushButton::clicked, this, [this] { m_settings.swapFrontChannels(); });
    connect(m_frontStereo, &QPushButton::clicked, this, [this] { m_settings.muteAllButFrontPair(); });

    connect(&settings, &AdvancedAudioSettingsStore::channelMixerEnabledChanged, this, &ChannelMixerPanel::showEnabled);
    connect(&settings, &AdvancedAudioSettingsStore::channelInputMapChanged, this, &ChannelMixerPanel::showInputs);
    connect(&settings, &AdvancedAudioSettingsStore::channelGainsDBChanged, this, &ChannelMixerPanel::showTrims);
    // One loop can connect the three because their signals have the same type, and one handler
    // serves them because it rereads all three lists.
    for (auto signal : {&AdvancedAudioSettingsStore::channelMutesChanged, &AdvancedAudioSettingsStore::channelSolosChanged,
             &AdvancedAudioSettingsStore::channelPolarityInvertedChanged})
        connect(&settings, signal, this, &ChannelMixerPanel::showFlags);
    // Fills the rows with the present settings, as the connections above bring only later changes.
    showEnabled();
    showInputs();
    showTrims();
    showFlags();
}

void ChannelMixerPanel::buildTable()
{
    m_table = new QWidget(this);
    auto* grid = new QGridLayout(m_table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kColumnSpacing);
    grid->setVerticalSpacing(kRowSpacing);

    QFont headerFont = shellFont(ShellTextStyle::caption, QApplication::font());
    headerFont.setBold(true);
    // Returns the label so that the polarity column, whose header is a bare symbol, can be given a
    // tooltip.
    const auto addHeader = [&](const QString& text, Column column, Qt::Alignment alignment) {
        auto* cell = new QLabel(text, m_table);
        cell->setFont(headerFont);
        grid->addWidget(cell, 0, column, alignment);
        return cell;
    };
    addHeader(QStringLiteral("Output"), outputColumn, Qt::AlignLeft);
    addHeader(QStringLiteral("Input"), inputColumn, Qt::AlignLeft);
    addHeader(QStringLiteral("Trim"), trimColumn, Qt::AlignLeft);
    addHeader(QStringLiteral("Mute"), muteColumn, Qt::AlignHCenter);
    addHeader(QStringLiteral("Solo"), soloColumn, Qt::AlignHCenter);
    addHeader(QStringLiteral("\u00D8"), polarityColumn, Qt::AlignHCenter)->setToolTip(QStringLiteral("Invert polarity"));

    QFont labelFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed-pitch font comes with a size of its own; this one matches the panel's
    // text styles.
    labelFont.setPointSizeF(shellFont(ShellTextStyle::callout, QApplication::font()).pointSizeF());
    const QFont trimFont = shellFont(ShellTextStyle::caption, QApplication::font());
    for (int channel = 0; channel < kMixerChannelCount; ++channel) {
        // Row 0 holds the headers, so channel 0 sits in row 1 and channel 7 in row 8.
        const int gridRow = channel + 1;
        ChannelRow row;
        row.label = new QLabel(channelLabels()[channel], m_table);
        row.label->setFont(labelFont);
        row.label->setFixedWidth(kLabelWidth);
        grid->addWidget(row.label, gridRow, outputColumn, Qt::AlignLeft | Qt::AlignVCenter);

        row.input = new QComboBox(m_table);
        // Items are added in channel order, which makes an item's index the input number handed to
        // the store.
        row.input->addItems(channelLabels());
        row.input->setFixedWidth(kInputMenuWidth);
        row.input->setAccessibleName(channelLabels()[channel] + QStringLiteral(" input"));
        grid->addWidget(row.input, gridRow, inputColumn, Qt::AlignLeft | Qt::AlignVCenter);

        auto* trimCell = new QWidget(m_table);
        auto* trim = new QHBoxLayout(trimCell);
        trim->setContentsMargins(0, 0, 0, 0);
        trim->setSpacing(kTrimCellSpacing);
        row.trim = new WindowSafeSlider(trimCell);
        row.trim->setValueRange(kChannelGainMinDB, kChannelGainMaxDB);
        row.trim->setValueStep(kTrimStepDB);
        row.trim->setFixedWidth(kTrimSliderWidth);
        // Counted from 1 for the listener: channel 0 is read as "Trim 1".
        row.trim->setAccessibleName(QStringLiteral("Trim %1").arg(channel + 1));
        // The slider describes its value with the same function that fills the readout beside it,
        // so the two texts agree.
        row.trim->setValueText(&decibelsText);
        trim->addWidget(row.trim);
        row.trimText = makeFixedLabel(QString(), kTrimTextWidth, Qt::AlignRight, trimCell);
        row.trimText->setFont(trimFont);
        trim->addWidget(row.trimText);
        grid->addWidget(trimCell, gridRow, trimColumn, Qt::AlignLeft | Qt::AlignVCenter);

        // The boxes carry no text of their own, so the name given to assistive tools has to hold
        // both channel and purpose, as in "LFE mute".
        const auto addFlag = [&](Column column, const QString& name) {
            auto* box = new QCheckBox(m_table);
            box->setAccessibleName(channelLabels()[channel] + QLatin1Char(' ') + name);
            grid->addWidget(box, gridRow, column, Qt::AlignHCenter | Qt::AlignVCenter);
            return box;
        };
        row.mute = addFlag(muteColumn, QStringLiteral("mute"));
        row.solo = addFlag(soloColumn, QStringLiteral("solo"));
        row.polarity = addFlag(polarityColumn, QStringLiteral("polarity inverted"));

        // The channel is captured by value because the loop variable is gone when the signal
        // arrives. The input comes first and the output channel second; both are integers, so
        // swapping them would still compile and route wrongly.
        connect(row.input, &QComboBox::activated, this,
            [this, channel](int input) { m_settings.setChannelInput(input, channel); });
        // The trim setter takes the channel first, unlike the input and flag setters.
        connect(row.trim, &WindowSafeSlider::valueEdited, this,
            [this, channel](double gain) { m_settings.setChannelGain(channel, static_cast<float>(gain)); });
        // The list is fetched anew at each tick, after the change was made, so the box shows what
        // the store holds then.
        bindSettingBox(
            row.mute, [this, channel](bool on) { m_settings.setChannelMute(on, channel); },
            [this, channel] { return entry(m_settings.channelMutes(), channel, false); });
        bindSettingBox(
            row.solo, [this, channel](bool on) { m_settings.setChannelSolo(on, channel); },
            [this, channel] { return entry(m_settings.channelSolos(), channel, false); });
        bindSettingBox(
            row.polarity, [this, channel](bool on) { m_settings.setChannelPolarityInverted(on, channel); },
            [this, channel] { return entry(m_settings.channelPolarityInverted(), channel, false); });
        // The widgets belong to the table; the row keeps hold of them for the show methods.
        m_rows.append(row);
    }
}

void ChannelMixerPanel::showEnabled()
{
    const QSignalBlocker blocker(m_enabled);
    m_enabled->setChecked(m_settings.channelMixerEnabled());
    // Disabling the table disables everything in it while its values stay readable. The layout
    // buttons lie outside it and remain usable with the mixer off.
    m_table->setEnabled(m_settings.channelMixerEnabled());
}

void ChannelMixerPanel::showInputs()
{
    const QList<qint64> map = m_settings.channelInputMap();
    for (int channel = 0; channel < m_rows.size(); ++channel) {
        const QSignalBlocker blocker(m_rows[channel].input);
        // A channel the map does not reach shows its own input: the map {1, 0} puts R on output L
        // and L on output R and leaves outputs 2 to 7 as they are. The type is spelled out because
        // the list holds qint64 and the index is an int, which deduction would not reconcile.
        m_rows[channel].input->setCurrentIndex(int(entry<qint64>(map, channel, channel)));
    }
}

void ChannelMixerPanel::showTrims()
{
    const QList<float> gains = m_settings.channelGainsDB();
    for (int channel = 0; channel < m_rows.size(); ++channel) {
        // A channel without a stored gain shows 0 dB, the same trim the Identity button sets.
        const double gain = entry(gains, channel, 0.0f);
        m_rows[channel].trim->setModelValue(gain);
        m_rows[channel].trimText->setText(decibelsText(gain));
    }
}

// Serves mutes, solos and polarity together, so a change to one of them refreshes all three
// columns.
void ChannelMixerPanel::showFlags()
{
    const QList<bool> mutes = m_settings.channelMutes();
    const QList<bool> solos = m_settings.channelSolos();
    const QList<bool> polarity = m_settings.channelPolarityInverted();
    for (int channel = 0; channel < m_rows.size(); ++channel) {
        const ChannelRow& row = m_rows[channel];
        // The blockers last for one row and keep setChecked() from running the boxes' links to the
        // store, which would write every refreshed flag back.
        const QSignalBlocker muteBlocker(row.mute);
        const QSignalBlocker soloBlocker(row.solo);
        const QSignalBlocker polarityBlocker(row.polarity);
        row.mute->setChecked(entry(mutes, channel, false));
        row.solo->setChecked(entry(solos, channel, false));
        row.polarity->setChecked(entry(polarity, channel, false));
    }
}

} // namespace vesk

#include "moc_ChannelMixerPanel.cpp"
