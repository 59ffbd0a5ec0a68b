// Program entry: the command line, then the player window.
#include "app/CommandLine.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto line = ParseCommandLine(args, error);
    if (!line) {
        std::fprintf(stderr, "sonmira: %s\n%s", error.c_str(), UsageText().c_str());
        return 2;
    }
    if (line->Help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (line->Version) {
        std::printf("sonmira %s\n", SONMIRA_VERSION);
        return 0;
    }

    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Orvane's Sonmira Standard Edition");
    window.setFixedSize(367, 115);
    window.show();
    return app.exec();
}
