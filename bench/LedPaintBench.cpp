// What the readout costs per refresh: painting the 22-character text line and a two-digit
// panel into an image, as the widgets do on every scroll step and readout change.
#include "platform/widgets/LedPaint.h"

#include <benchmark/benchmark.h>

#include <QImage>

static void BM_PaintLedText(benchmark::State& state) {
    QImage image(352, 20, QImage::Format_RGB32);
    const QString caption =
        QString(22, QLatin1Char(' ')) + QStringLiteral("Artist/Title of the disc");
    const TLedStyle style{.DrawInactive = true};
    int position = 0;
    for (auto _ : state) {
        PaintLedText(image, LedTextWindow(caption, position, 22), 22, style);
        position = (position + 1) % caption.size();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PaintLedText);

static void BM_PaintLedDigits(benchmark::State& state) {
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

BENCHMARK_MAIN();
