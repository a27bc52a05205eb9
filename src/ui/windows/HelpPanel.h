#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace vesk {

class VeskPreferences;

// One card of the Help page: a title over a paragraph or a column of
// bullet lines, all selectable, on the control background with a quiet
// inset border. It fills the page's width; its text wraps.
class HelpCard : public QFrame {
    Q_OBJECT
public:
    HelpCard(const QString& title, const QStringList& lines, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QStringList lines() const { return m_lines; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QStringList m_lines;
};

// The Help window's content: a scrolling page with the heading, thirteen
// cards about the program's features and, after the last card, the
// donation link, the donation mail link and Close (which closes only the
// window it sits in). It reads no application state.
class HelpPanel : public QWidget {
    Q_OBJECT
public:
    inline static const QString kWindowKey = QStringLiteral("help");
    inline static const QString kWindowTitle = QStringLiteral("Vesk Help");

    struct CardText {
        QString title;
        // One paragraph, or bullet lines each beginning with "• ".
        QStringList lines;
    };
    static const QList<CardText>& cards();

    explicit HelpPanel(VeskPreferences& preferences, QWidget* parent = nullptr);

    QList<HelpCard*> cardWidgets() const { return m_cards; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VeskPreferences& m_preferences;
    QList<HelpCard*> m_cards;
};

} // namespace vesk
