/*
 * Builds the About panel in the constructor, as one column: symbol, title and version, a block of
 * text lines, then the buttons, with dividers between. The version text comes from build macros
 * passed through a general helper that tolerates missing values. Preferences are read at two
 * moments: the contact line once, while the labels are made, and the donation and mail links anew
 * at each click. Painting only lays the backdrop beneath the child widgets.
 */
#include "ui/windows/AboutPanel.h"

#include "ui/common/PanelColors.h"
#include "ui/common/PanelDivider.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"
#include "ui/common/ShellSymbolView.h"
#include "ui/windows/DonationLinks.h"

#include "platform/VeskPreferences.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

constexpr int kSymbolSizePx = 56;

// Compares the stored type instead of converting, so an integer 42 yields an empty string, not
// "42". An empty QString passes through as it is, which lets callers test isEmpty() for both
// cases.
QString nonEmptyString(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return {};
    return value.toString();
}

QLabel* textLine(const QString& text, ShellTextStyle style, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(shellFont(style, parent->font()));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // QLabel's default format detects rich text by itself. Plain text keeps markup characters
    // literal, which matters for the contact line because its text comes from a setting.
    label->setTextFormat(Qt::PlainText);
    if (secondary)
        showAsSecondaryText(label);
    return label;
}

} // namespace

QString aboutVersionLine(const QVariant& shortVersion, const QVariant& build)
{
    const QString version = nonEmptyString(shortVersion);
    // Tested before the build number, so a build alone is dropped: "" with "7" gives "Version",
    // while "1.2" with "7" gives "Version 1.2 (Build 7)".
    if (version.isEmpty())
        return QStringLiteral("Version");
    const QString number = nonEmptyString(build);
    if (!number.isEmpty())
        return QStringLiteral("Version ") + version + QStringLiteral(" (Build ") + number + QLatin1Char(')');
    return QStringLiteral("Version ") + version;
}

QString aboutVersionLine()
{
    // QStringLiteral accepts only string literals, so both macros must expand to quoted text. The
    // variants then hold QStrings and pass the type check in nonEmptyString().
    return aboutVersionLine(QVariant(QStringLiteral(VESK_VERSION)), QVariant(QStringLiteral(VESK_BUILD_NUMBER)));
}

AboutPanel::AboutPanel(VeskPreferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
{
    setMinimumSize(kPanelSidePx, kPanelSidePx);
    setAutoFillBackground(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 34, 28, 22);
    column->setSpacing(12);

    auto* symbol = new ShellSymbolView(PlayerSymbol::waveformCircle, kSymbolSizePx, QPalette::Highlight, 1.0, this);
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(5);
    auto* title = new QLabel(QStringLiteral("Vesk"), this);
    title->setObjectName(QStringLiteral("aboutTitle"));
    title->setFont(shellFont(ShellTextStyle::largeTitle, font()));
    title->setAlignment(Qt::AlignHCenter);
    auto* version = new QLabel(aboutVersionLine(), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    QFont versionFont = shellFont(ShellTextStyle::callout, font());
    version->setFont(versionFont);
    version->setAlignment(Qt::AlignHCenter);
    showAsSecondaryText(version);
    titleBlock->addWidget(title);
    titleBlock->addWidget(version);
    column->addLayout(titleBlock);

    column->addWidget(new PanelDivider(Qt::Horizontal, this));

    auto* textBlock = new QVBoxLayout;
    textBlock->setSpacing(7);
    // textLines() reports the labels in this order. contactLine() reads m_preferences, which the
    // initializer list has already bound.
    m_textLabels = {
        textLine(kDescriptionLine, ShellTextStyle::headline, false, this),
        textLine(contactLine(), ShellTextStyle::callout, true, this),
        textLine(kExternalToolsLine, ShellTextStyle::caption, true, this),
        textLine(kCreditsLine, ShellTextStyle::caption, true, this),
    };
    for (QLabel* label : m_textLabels)
        textBlock->addWidget(label);
    column->addLayout(textBlock);
    // Takes the spare height when the panel grows, keeping the last divider and the buttons at the
    // bottom.
    column->addStretch(1);

    column->addWidget(new PanelDivider(Qt::Horizontal, this));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    const QColor iconColor = palette().color(QPalette::ButtonText);
    const QColor disabledIconColor = palette().color(QPalette::Disabled, QPalette::ButtonText);
    auto* donate = new QPushButton(
        playerSymbolIcon(PlayerSymbol::heart, palette().color(QPalette::Highlight), disabledIconColor),
        QStringLiteral("PayPal"), this);
    donate->setObjectName(QStringLiteral("donateButton"));
    donate->setMinimumWidth(74);
    donate->setDefault(true);
    auto* mail = new QPushButton(playerSymbolIcon(PlayerSymbol::envelope, iconColor, disabledIconColor),
        QStringLiteral("Mail"), this);
    mail->setObjectName(QStringLiteral("mailButton"));
    mail->setMinimumWidth(62);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setMinimumWidth(58);
    buttons->addWidget(donate);
    buttons->addWidget(mail);
    buttons->addWidget(close);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The link is composed at the click, so it reflects the setting of that moment. An invalid
    // link is refused by openLink(), whose answer is ignored here.
    connect(donate, &QPushButton::clicked, this,
        [this] { DonationLinks::openLink(DonationLinks::donationLink(m_preferences)); });
    connect(mail, &QPushButton::clicked, this,
        [this] { DonationLinks::openLink(DonationLinks::donationMailLink(m_preferences)); });
    // window() is the top-level widget around the panel, or the panel itself when it is shown
    // without a parent.
    connect(close, &QPushButton::clicked, this, [this] { window()->close(); });
}

QString AboutPanel::contactLine() const
{
    return QStringLiteral("Contact: ") + DonationLinks::contactAddress(m_preferences);
}

QStringList AboutPanel::textLines() const
{
    QStringList lines;
    for (const QLabel* label : m_textLabels)
        lines.append(label->text());
    return lines;
}

void AboutPanel::paintEvent(QPaintEvent*)
{
    // A widget paints before its children, so the labels and buttons appear on top of the
    // backdrop.
    QPainter painter(this);
    paintPanelBackdrop(painter, rect(), palette());
}

} // namespace vesk

#include "moc_AboutPanel.cpp"
