#pragma once

#include "extraction/random_source.h"
#include "extraction/winners_list.h"
#include "support/control.h"
#include "support/fake_dialogs.h"
#include "ui/form_main.h"
#include "ui/lines_edit.h"
#include "ui/lines_view.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

// A seeded generator that counts the numbers it has handed out.
class CountingSource final : public sortivo::RandomSource {
  public:
    explicit CountingSource(uint32_t seed) : engine_(seed) {}
    uint32_t Next32() override {
        ++taken;
        return engine_.Next32();
    }
    int taken = 0;

  private:
    sortivo::Mt19937Source engine_;
};

// Puts `text` in a box of lines as a user would: everything selected, then
// the text pasted over it from the clipboard (or deleted, for no text).
inline void PasteOver(sortivo::ui::LinesEdit* box, const QString& text) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Delete);
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

// A fresh main window started in its own empty directory, with every outside
// service replaced: scripted dialogs, a seeded generator, a fixed clock that
// notes how many random numbers the draw had taken when it was read, pauses
// that record the winners box's colour, and a "kill" that only counts.
struct WindowHarness {
    QTemporaryDir dir;
    QString previousDirectory = QDir::currentPath();
    FakeDialogs dialogs;
    int terminated = 0;
    int aboutShown = 0;
    QList<QColor> coloursAtPauses;
    QList<int> randomTakenAtClock;
    CountingSource* random = nullptr; // owned by the window
    std::unique_ptr<sortivo::ui::TFormMain> form;

    // `settings`: the bytes of a Settings.ini waiting in the start-up directory.
    explicit WindowHarness(uint32_t seed = 1, const std::optional<QByteArray>& settings = std::nullopt) {
        QDir::setCurrent(dir.path());
        if (settings) {
            QFile file(dir.filePath("Settings.ini"));
            if (!file.open(QIODevice::WriteOnly) || file.write(*settings) != settings->size())
                qFatal("cannot write the start-up profile");
        }
        sortivo::ui::FormMainServices services;
        services.dialogs = &dialogs;
        auto source = std::make_unique<CountingSource>(seed);
        random = source.get();
        services.random = std::move(source);
        services.clock = [this] {
            randomTakenAtClock << random->taken;
            return sortivo::LocalDateTime{2012, 7, 1, 22, 31, 5, 42};
        };
        services.pause = [this](int ms) {
            QCOMPARE(ms, 50);
            coloursAtPauses
                << Control<sortivo::ui::LinesView>(*form, "MemoWinners")->palette().color(QPalette::Base);
        };
        services.terminate = [this] { ++terminated; };
        services.showAbout = [this] { ++aboutShown; };
        services.timeSeparator = ':';
        form = std::make_unique<sortivo::ui::TFormMain>(std::move(services));
    }
    ~WindowHarness() { QDir::setCurrent(previousDirectory); }
    WindowHarness(const WindowHarness&) = delete;
    WindowHarness& operator=(const WindowHarness&) = delete;
};
