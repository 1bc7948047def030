/*
 * Converts between pixels and twips from the logical horizontal DPI of the widget's screen,
 * falling back to the primary screen and then to 96 DPI.
 */
#include "widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

double TwipsPerPixel(const QWidget* widget)
{
    const QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    // At 96 DPI this is 1440 / 96 = 15; a zero or negative DPI also gives 15.
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

double PixelsToTwips(int pixels, const QWidget* widget)
{
    return pixels * TwipsPerPixel(widget);
}

int TwipsToPixels(double twips, const QWidget* widget)
{
    const double pixels = std::nearbyint(twips / TwipsPerPixel(widget));
    // A value from a damaged file must not overflow what Qt takes as a coordinate.
    constexpr double limit = 1 << 24;
    // NaN fails both tests and clamps to the negative limit.
    if (!(pixels > -limit))
        return static_cast<int>(-limit);
    if (!(pixels < limit))
        return static_cast<int>(limit);
    return static_cast<int>(pixels);
}
