#pragma once

#include "extraction/random_source.h"
#include "extraction/winners_list.h"
#include "support/fake_dialogs.h"
#include "ui/form_main.h"
#include "ui/lines_view.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

// A control of a window found by its object name: tests reach the window the
// way a user does, through its controls, never through its members.
template <class T> T* Control(const QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

// A fresh main window started in its own empty directory, with every outside
// service replaced: scripted dialogs, a seeded generator, a fixed clock, pauses
// that record the winners box's colour, and a "kill" that only counts.
struct WindowHarness {
    QTemporaryDir dir;
    QString previousDirectory = QDir::currentPath();
    FakeDialogs dialogs;
    int terminated = 0;
    QList<QColor> coloursAtPauses;
    std::unique_ptr<TFormMain> form;

    // `settings`: the bytes of a Settings.ini waiting in the start-up directory.
    explicit WindowHarness(uint32_t seed = 1, const std::optional<QByteArray>& settings = std::nullopt) {
        QDir::setCurrent(dir.path());
        if (settings) {
            QFile file(dir.filePath("Settings.ini"));
            if (!file.open(QIODevice::WriteOnly) || file.write(*settings) != settings->size())
                qFatal("cannot write the start-up profile");
        }
        FormMainServices services;
        services.dialogs = &dialogs;
        services.random = std::make_unique<sortivo::Mt19937Source>(seed);
        services.clock = [] { return sortivo::LocalDateTime{2012, 7, 1, 22, 31, 5, 42}; };
        services.pause = [this](int ms) {
            QCOMPARE(ms, 50);
            coloursAtPauses << Control<LinesView>(*form, "MemoWinners")->palette().color(QPalette::Base);
        };
        services.terminate = [this] { ++terminated; };
        services.timeSeparator = ':';
        form = std::make_unique<TFormMain>(std::move(services));
    }
    ~WindowHarness() { QDir::setCurrent(previousDirectory); }
    WindowHarness(const WindowHarness&) = delete;
    WindowHarness& operator=(const WindowHarness&) = delete;
};
