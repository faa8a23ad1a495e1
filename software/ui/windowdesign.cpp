#include "ui/windowdesign.h"

#include "base/platform.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

double displayScale(double logicalDpi)
{
    if (compiledPlatform() == Platform::MacOS)
        return 1.0;
    const double dpi =
        logicalDpi > 0.0 ? logicalDpi : QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    // The desktop's logical DPI is a whole number, as Qt reports it for every widget: a screen
    // of 95.8 logical DPI has the design size, not 0.2 % less.
    return qRound(dpi) / 96.0;
}

double fontPixelFactor()
{
    static double factor = 0.0;
    if (factor == 0.0) {
        factor = QGuiApplication::primaryScreen()->physicalDotsPerInch() / 110.0;
        if (compiledPlatform() == Platform::Windows)
            factor *= 1.3;
    }
    return factor;
}

int nearestPixel(double value)
{
    return int(std::floor(value + 0.5));
}

int scaledPixels(int designPixels, double scale)
{
    return int(designPixels * scale);
}
