#pragma once

// The Qt application every fuzz target needs for fonts and pictures, made
// once, on the offscreen platform.
#include <QGuiApplication>

inline QGuiApplication* fuzzApplication() {
    static int argc = 1;
    static char name[] = "scrivara_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return app;
}
