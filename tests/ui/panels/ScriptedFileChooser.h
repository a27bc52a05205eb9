#pragma once

#include "ui/panels/FilePanel.h"

#include <optional>

namespace vesk::test {

// Stands in for a file panel: remembers the panel it was asked to show and
// answers with `answer` (none: the user cancelled).
struct ScriptedFileChooser {
    std::optional<QList<QUrl>> answer;
    std::optional<FilePanelSettings> shown;

    FileChooser chooser()
    {
        return [this](const FilePanelSettings& settings, QWidget*) {
            shown = settings;
            return answer;
        };
    }
};

} // namespace vesk::test
