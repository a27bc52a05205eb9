#pragma once

#include <QTextEdit>

namespace vesk {

// A value shown as plain text that the user can select and copy, wrapped
// onto as many lines as the width needs: between words where it can, and
// anywhere inside a word too long for one line (a long file name), so that
// nothing is cut off. As high as its lines at the width it is given; it
// takes the width it is given and asks for none.
class WrappedSelectableText : public QTextEdit {
    Q_OBJECT
public:
    explicit WrappedSelectableText(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace vesk
