#include "ui/form_about.h"
TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) { setWindowTitle("About"); }
