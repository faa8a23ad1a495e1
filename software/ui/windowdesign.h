#pragma once

// The window's design, in the background picture's pixels, and how it is scaled to the desktop.

// Design of the window, in the background picture's pixels.
namespace design {
constexpr int windowWidth = 665;
constexpr int windowHeight = 517;
constexpr int downwardOffset = 50; // below the screen's centre
constexpr int buttonLeft = 207;
constexpr int buttonTop = 417;
constexpr int buttonWidth = 250;
constexpr int buttonHeight = 40;
constexpr int versionLabelWidth = 228; // labels "4" and "4_hdr"
} // namespace design

// The window's scale: the desktop's logical horizontal DPI (the screen's when logicalDpi is 0),
// rounded to a whole number as for widgets, over 96 (1.0 on macOS).
double displayScale(double logicalDpi = 0.0);

// The factor from a label's "size" to a font pixel size; computed on first use.
double fontPixelFactor();

// Nearest integer, halves going up: where a design position lands.
int nearestPixel(double value);
// A design size at the scale, cut toward zero.
int scaledPixels(int designPixels, double scale);
