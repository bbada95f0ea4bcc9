#pragma once

// A system font description: size in points, weight, design, digit style.
struct Font {
    enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
    enum class Design { standard, serif, rounded, monospaced };

    double size = 17;
    Weight weight = Weight::regular;
    Design design = Design::standard;
    bool monospacedDigits = false;

    static Font system(double size, Weight weight = Weight::regular, Design design = Design::standard) {
        return Font{size, weight, design, false};
    }
    // The body font, used where no font was set.
    static Font body() { return system(17); }

    // The same font with tabular (fixed-width) digits.
    Font monospacedDigit() const {
        Font copy = *this;
        copy.monospacedDigits = true;
        return copy;
    }

    bool operator==(const Font&) const = default;
};
