#include "ui/IntakePanels.h"

#include "state/AppState.h"

#include <QFileDialog>

namespace vesk {

void presentOpenAudioPanel(AppState& state, QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Open Audio"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    state.openURLs(dialog.selectedUrls(), false, false);
}

} // namespace vesk
