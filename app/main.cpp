#include "ui/form_about.h"
#include "ui/form_main.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    // The title every message box carries.
    QApplication::setApplicationName(QStringLiteral("Sortivo"));
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/app_icon.svg")));

    TFormAbout* formAbout = nullptr;
    FormMainServices services;
    services.showAbout = [&formAbout] {
        if (formAbout)
            formAbout->exec();
    };
    // Creating the main window loads the default profile before it is shown.
    TFormMain formMain(std::move(services));
    TFormAbout about(&formMain);
    formAbout = &about;

    formMain.show();
    return app.exec();
}
