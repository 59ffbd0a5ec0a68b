// What the readout costs per refresh: painting the 22-character text line and a two-digit
// panel into an image, as the widgets do on every scroll step and readout change. The text line
// is measured with a Latin title (the built-in font) and with a title in other scripts (glyphs
// drawn once from the installed fonts, then kept).
#include "platform/widgets/LedPaint.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>

namespace {

void PaintScrolling(benchmark::State& state, const QString& title) {
    QImage image(352, 20, QImage::Format_RGB32);
    const QString caption = QString(22, QLatin1Char(' ')) + title;
    const int length = LedTextLength(caption);
    const TLedStyle style{.DrawInactive = true};
    int position = 0;
    for (auto _ : state) {
        PaintLedText(image, LedTextWindow(caption, position, 22), 22, style);
        position = (position + 1) % length;
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PaintLedText(benchmark::State& state) {
    PaintScrolling(state, QStringLiteral("Artist/Title of the disc"));
}
BENCHMARK(BM_PaintLedText);

void BM_PaintLedTextAccented(benchmark::State& state) {
    PaintScrolling(state, QString::fromUtf8("Sigur Rós/Ágætis byrjun – Olsen Olsen"));
}
BENCHMARK(BM_PaintLedTextAccented);

void BM_PaintLedTextOtherScripts(benchmark::State& state) {
    PaintScrolling(state, QString::fromUtf8("坂本龍一/音楽図鑑 – Ωμέγα Жизнь"));
}
BENCHMARK(BM_PaintLedTextOtherScripts);

void BM_PaintLedDigits(benchmark::State& state) {
    QImage image(23, 21, QImage::Format_RGB32);
    const TLedStyle style;
    int value = 0;
    for (auto _ : state) {
        PaintLedDigits(image, value, 2, style);
        value = (value + 1) % 100;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PaintLedDigits);

} // namespace

int main(int argc, char** argv) {
    // The installed fonts are reached through the GUI application.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
