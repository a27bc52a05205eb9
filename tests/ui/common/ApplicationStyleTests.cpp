#include "ui/common/ApplicationStyle.h"
#include "ui/common/SecondaryText.h"

#include "ui/UserInput.h"

#include "support/RenderChecks.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using namespace vesk::test;

// The contrast of a control's outline where a scan from the window's
// colour at `from`, a pixel at a time by `step`, first meets the control:
// the stronger of the first two pixels that differ from the window (an
// anti-aliased line may fall across two). 0 when the scan meets nothing.
double outlineContrastAlong(const QImage& image, QPoint from, QPoint step)
{
    const QColor window = image.pixelColor(from);
    for (QPoint at = from; image.valid(at); at += step) {
        if (image.pixelColor(at) == window)
            continue;
        double strongest = contrastRatio(image.pixelColor(at), window);
        if (image.valid(at + step))
            strongest = std::max(strongest, contrastRatio(image.pixelColor(at + step), window));
        return strongest;
    }
    return 0.0;
}

struct Control {
    const char* name;
    std::function<QWidget*()> make;
    // Where the scans cross the control: from the left at this fraction of
    // its height, and from the top at this fraction of its width.
    double leftScanAt;
    double topScanAt;
};

QSlider* sliderAtMiddle(Qt::Orientation orientation)
{
    auto* slider = new QSlider(orientation);
    slider->setRange(0, 100);
    slider->setValue(50);
    if (orientation == Qt::Vertical)
        slider->setFixedHeight(120);
    return slider;
}

QComboBox* comboBox(bool editable)
{
    auto* menu = new QComboBox;
    menu->addItems({QStringLiteral("16-bit"), QStringLiteral("24-bit")});
    menu->setEditable(editable);
    return menu;
}

// Every control's outline reads at least 3:1 on the window in the light and
// the dark palette: an unchecked check box, an empty field or the groove of
// a slider can be found without a guess. The scans cross a slider's groove
// on both sides of its knob; the check box and the radio button have no
// text, which would be in the way.
TEST(ApplicationStyle, ControlOutlinesReadAtLeastThreeToOneInLightAndDark)
{
    const Control controls[] = {
        {"check box", [] { return new QCheckBox; }, 0.5, 0.5},
        {"radio button", [] { return new QRadioButton; }, 0.5, 0.5},
        {"text field", [] { return new QLineEdit; }, 0.5, 0.5},
        {"pop-up menu", [] { return comboBox(false); }, 0.5, 0.3},
        {"editable pop-up menu", [] { return comboBox(true); }, 0.5, 0.3},
        {"spin box", [] { return new QSpinBox; }, 0.5, 0.3},
        {"button", [] { return new QPushButton(QStringLiteral("Flat")); }, 0.5, 0.5},
        {"slider", [] { return sliderAtMiddle(Qt::Horizontal); }, 0.5, 0.85},
        {"vertical slider", [] { return sliderAtMiddle(Qt::Vertical); }, 0.15, 0.5},
    };
    ApplicationStyle style;
    for (const bool dark : {false, true}) {
        const PaletteScope palette(dark);
        for (const Control& c : controls) {
            SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
            QWidget window;
            // Keeps the keyboard focus, which would show the focus colour
            // on the control.
            auto* focus = new QWidget(&window);
            focus->setFocusPolicy(Qt::StrongFocus);
            focus->setGeometry(0, 0, 0, 0);
            focus->setFocus();
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(12, 12, 12, 12);
            QWidget* control = c.make();
            control->setStyle(&style);
            layout->addWidget(control, 0, Qt::AlignLeft | Qt::AlignTop);
            window.resize(240, control->sizeHint().height() + 24);
            window.show();
            QApplication::processEvents();
            const QImage image = window.grab().toImage();
            const QRect at = control->geometry();
            const int y = at.top() + int(c.leftScanAt * at.height());
            const int x = at.left() + int(c.topScanAt * at.width());
            const double fromLeft = outlineContrastAlong(image, QPoint(0, y), QPoint(1, 0));
            const double fromTop = outlineContrastAlong(image, QPoint(x, 0), QPoint(0, 1));
            EXPECT_GE(fromLeft, ApplicationStyle::kOutlineContrast);
            EXPECT_GE(fromTop, ApplicationStyle::kOutlineContrast);
        }
    }
}

// A prominent button (the accent colour as its button colour, the accent's
// text colour on it, as the main window's Open and the library's Play are
// made) has a label that reads at least 4.5:1 on the face drawn for it, in
// the light and the dark palette; a plain button keeps its text colour.
TEST(ApplicationStyle, ButtonLabelsReadOnTheFaceDrawnForThem)
{
    ApplicationStyle style;
    for (const bool dark : {false, true}) {
        const PaletteScope palette(dark);
        const auto prominent = [](QWidget* button) {
            QPalette look = button->palette();
            look.setColor(QPalette::Button, look.color(QPalette::Highlight));
            look.setColor(QPalette::ButtonText, look.color(QPalette::HighlightedText));
            button->setPalette(look);
            return button;
        };
        const struct {
            const char* name;
            std::function<QWidget*()> make;
        } buttons[] = {
            {"push button", [&] { return prominent(new QPushButton(QStringLiteral("HHHH Play"))); }},
            {"tool button", [&] {
                 auto* button = new QToolButton;
                 button->setText(QStringLiteral("HHHH Open"));
                 return prominent(button);
             }},
        };
        for (const auto& b : buttons) {
            SCOPED_TRACE(std::string(b.name) + (dark ? " dark" : " light"));
            QWidget* button = b.make();
            button->setStyle(&style);
            button->resize(button->sizeHint());
            button->show();
            QApplication::processEvents();
            const QImage image = button->grab().toImage();
            // The face at the middle row's left, inside the frame; the
            // label's strongest pixel about that row, inside the frame.
            const int y = image.height() / 2;
            const QColor face = image.pixelColor(3, y);
            double strongest = 0;
            for (int x = 4; x < image.width() - 4; ++x) {
                for (int dy = -3; dy <= 3; ++dy)
                    strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y + dy), face));
            }
            EXPECT_GE(strongest, 4.5);
            delete button;
        }
        QPushButton plain(QStringLiteral("Plain"));
        EXPECT_EQ(readableButtonTextColor(plain.palette()), plain.palette().color(QPalette::ButtonText));
    }
}

// A pop-up menu, a spin box and a slider of Qt's own on a page that
// scrolls: the wheel over one the user has not chosen (the menu, focused as
// the window came up, among them) scrolls the page and leaves the control
// as it was; once the user reaches it with Tab, the wheel changes it.
TEST(ApplicationStyle, WheelScrollsPastMenusSpinBoxesAndSlidersUntilOneIsChosen)
{
    ApplicationStyle style;
    QScrollArea area;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addSpacing(150);
    QComboBox* menu = comboBox(false);
    auto* spinBox = new QSpinBox;
    QSlider* slider = sliderAtMiddle(Qt::Horizontal);
    struct Case {
        const char* name;
        QWidget* control;
        std::function<int()> value;
        int notches; // a turn that changes the value
    };
    const Case cases[] = {
        {"pop-up menu", menu, [&] { return menu->currentIndex(); }, -1},
        {"spin box", spinBox, [&] { return spinBox->value(); }, 1},
        {"slider", slider, [&] { return slider->value(); }, 1},
    };
    for (const Case& c : cases) {
        c.control->setStyle(&style);
        layout->addWidget(c.control);
    }
    layout->addSpacing(2000);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.resize(300, 400);
    area.show();
    area.activateWindow();
    QApplication::setActiveWindow(&area);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area) && waitUntil([&] { return menu->hasFocus(); }));
    QScrollBar* scroll = area.verticalScrollBar();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setValue(100);
        const int value = c.value();
        turnWheel(c.control, c.notches);
        EXPECT_NE(scroll->value(), 100);
        EXPECT_EQ(c.value(), value);

        // Tab comes to it from elsewhere.
        c.control->clearFocus();
        c.control->setFocus(Qt::TabFocusReason);
        const int scrolled = scroll->value();
        EXPECT_TRUE(turnWheel(c.control, c.notches));
        EXPECT_NE(c.value(), value);
        EXPECT_EQ(scroll->value(), scrolled);
    }
}

} // namespace
} // namespace vesk
