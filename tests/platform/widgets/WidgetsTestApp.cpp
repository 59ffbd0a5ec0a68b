// The application the widget tests run in: the program's own application object on the
// offscreen platform, with a real event loop.
#include "platform/Application.h"

#include <gtest/gtest.h>

namespace {

class TWidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "widgets_tests";
        static char* argv[] = {name, nullptr};
        FApp = new TApplication(argc, argv);
    }
    void TearDown() override {
        delete FApp;
        FApp = nullptr;
    }

private:
    TApplication* FApp = nullptr;
};

[[maybe_unused]] ::testing::Environment* const WidgetsEnvironment =
    ::testing::AddGlobalTestEnvironment(new TWidgetsEnvironment);

} // namespace
