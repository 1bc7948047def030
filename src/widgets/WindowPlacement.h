#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// The settings file keeps positions and sizes in twips (1440 to an inch; 15 to a pixel at 96 dots per
// inch), so a file written by the classic program keeps its meaning here.
double TwipsPerPixel(const QWidget* widget);
double PixelsToTwips(int pixels, const QWidget* widget);
int TwipsToPixels(double twips, const QWidget* widget);
