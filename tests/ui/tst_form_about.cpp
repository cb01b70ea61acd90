#include <QtTest>
class TestFormAbout : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TestFormAbout)
#include "tst_form_about.moc"
