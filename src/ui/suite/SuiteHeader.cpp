/*
 * Lays out the suite's title row and ties its two buttons to the window opener. Each button uses
 * one key both to ask whether its window can be opened and to open it, so the two cannot disagree
 * about the window. The enabled state is a snapshot taken by refreshButtons, which has to be
 * called again when the answer may have changed.
 */
#include "ui/suite/SuiteHeader.h"

#include "ui/suite/SuiteStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

const QString SuiteHeader::kAlbumArtWallKey = QStringLiteral("album-art-wall");
const QString SuiteHeader::kQuickControllerKey = QStringLiteral("quick-controller");

SuiteHeader::SuiteHeader(UtilityWindowOpener opener, QWidget* parent)
    : QWidget(parent)
    , m_opener(std::move(opener))
    , m_albumArtWall(new QPushButton(QStringLiteral("Album Art Wall"), this))
    , m_quickController(new QPushButton(QStringLiteral("Quick Controller"), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new SuiteSymbolLabel(PlayerSymbol::waveformMagnifyingGlass, SuiteTone::primary, 32, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title = makeSuiteText(QStringLiteral("Professional Suite"), ShellTextStyle::title, this);
    QFont font = title->font();
    // Enlarges the title style in proportion, so it still follows the desktop's font size: 15
    // points become 17.
    font.setPointSizeF(font.pointSizeF() * 17.0 / 15.0);
    title->setFont(font);
    QLabel* subtitle = makeSuiteText(
        QStringLiteral("Tags and artwork, CUE and DSD tools, library organization, audits and device sync"),
        ShellTextStyle::caption, this);
    showInTone(subtitle, SuiteTone::secondary);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    row->addLayout(titles);
    // The stretch takes the spare width and pushes the buttons to the far end.
    row->addStretch(1);
    row->addWidget(m_albumArtWall);
    row->addWidget(m_quickController);

    // The opener is reached through this header's own member, and the connection ends with the
    // header.
    connect(m_albumArtWall, &QPushButton::clicked, this, [this] { m_opener.openWindow(kAlbumArtWallKey); });
    connect(m_quickController, &QPushButton::clicked, this, [this] { m_opener.openWindow(kQuickControllerKey); });
    refreshButtons();
}

void SuiteHeader::refreshButtons()
{
    m_albumArtWall->setEnabled(m_opener.canOpen(kAlbumArtWallKey));
    m_quickController->setEnabled(m_opener.canOpen(kQuickControllerKey));
}

} // namespace vesk

#include "moc_SuiteHeader.cpp"
