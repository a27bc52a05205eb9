/*
 * Builds the Help page and its cards. The panel's constructor walks the shared card table, makes
 * one card widget per entry on a page inside a scroll area, and puts the buttons after the last
 * card. Each card turns its lines into separate wrapping labels and paints its own background and
 * border. The links are worked out from the preferences at the moment a button is clicked, so the
 * page itself holds no copy of them.
 */
#include "ui/windows/HelpPanel.h"

#include "ui/common/PanelColors.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"
#include "ui/windows/DonationLinks.h"

#include "platform/VeskPreferences.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vesk {

namespace {
constexpr double kCardBorderOpacity = 0.08;
constexpr int kBackdropStripHeightPx = 2;
} // namespace

HelpCard::HelpCard(const QString& title, const QStringList& lines, QWidget* parent)
    : QFrame(parent)
    , m_title(title)
    , m_lines(lines)
{
    // Vertically the size hint is the least height, so the layout may stretch a card but does not
    // squeeze it below what its text asks for.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("cardTitle"));
    heading->setFont(shellFont(ShellTextStyle::headline, font()));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(heading);

    auto* body = new QVBoxLayout;
    body->setSpacing(8);
    // One label per line, so a paragraph makes a single label and a bullet list one for each
    // bullet, 8 pixels apart. An empty list leaves only the title.
    for (const QString& line : lines) {
        auto* label = new QLabel(line, this);
        label->setFont(shellFont(ShellTextStyle::callout, font()));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        showAsSecondaryText(label);
        body->addWidget(label);
    }
    column->addLayout(body);
}

void HelpCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The fill covers the whole rectangle, so it has to come before the border. Colours are taken
    // from the palette at each paint and thus follow a palette change.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    drawInsetBorder(painter, QRectF(rect()), primaryColor(kCardBorderOpacity, palette()));
}

HelpPanel::HelpPanel(VeskPreferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
{
    auto* outer = new QVBoxLayout(this);
    // The top margin keeps the scroll area off the first two pixel rows, where the backdrop from
    // paintEvent() stays visible.
    outer->setContentsMargins(0, kBackdropStripHeightPx, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("helpScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, so text wraps instead of running off to the side,
    // where no scroll bar would reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport's width, rewrap the labels and so alter
    // the page's height. Keeping it shown avoids that.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("helpPage"));
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);

    auto* heading = new QLabel(QStringLiteral("Vesk Help"), page);
    heading->setObjectName(QStringLiteral("helpHeading"));
    heading->setFont(shellFont(ShellTextStyle::largeTitle, font()));
    column->addWidget(heading);

    for (const CardText& card : cards()) {
        // The page owns the widget; m_cards only refers to it, in the order of the table.
        auto* widget = new HelpCard(card.title, card.lines, page);
        m_cards.append(widget);
        column->addWidget(widget);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(12);
    const QColor disabledIconColor = palette().color(QPalette::Disabled, QPalette::ButtonText);
    auto* donate = new QPushButton(
        playerSymbolIcon(PlayerSymbol::heart, palette().color(QPalette::Highlight), disabledIconColor),
        QStringLiteral("Donate with PayPal"), page);
    donate->setObjectName(QStringLiteral("donateButton"));
    donate->setDefault(true);
    auto* mail = new QPushButton(
        playerSymbolIcon(PlayerSymbol::envelope, palette().color(QPalette::ButtonText), disabledIconColor),
        QStringLiteral("Email PayPal Link"), page);
    mail->setObjectName(QStringLiteral("mailButton"));
    auto* close = new QPushButton(QStringLiteral("Close"), page);
    close->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(donate);
    buttons->addWidget(mail);
    buttons->addWidget(close);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Collects spare height below the buttons, so they stay right after the last card in a tall
    // window.
    column->addStretch(1);

    // Comes after the page has its layout, as QScrollArea requires of a widget it is given. The
    // scroll area owns the page from here on.
    scroll->setWidget(page);

    connect(donate, &QPushButton::clicked, this,
        [this] { DonationLinks::openLink(DonationLinks::donationLink(m_preferences)); });
    connect(mail, &QPushButton::clicked, this,
        [this] { DonationLinks::openLink(DonationLinks::donationMailLink(m_preferences)); });
    connect(close, &QPushButton::clicked, this, [this] { window()->close(); });
}

void HelpPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPanelBackdrop(painter, rect(), palette());
}

} // namespace vesk

#include "moc_HelpPanel.cpp"
