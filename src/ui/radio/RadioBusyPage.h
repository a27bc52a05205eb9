#pragma once

#include <QWidget>

namespace vesk {

// A pane's page while it waits for its content: a moving bar and a line
// saying what it waits for, centred.
class RadioBusyPage : public QWidget {
    Q_OBJECT
public:
    explicit RadioBusyPage(const QString& text, QWidget* parent = nullptr);
};

} // namespace vesk
