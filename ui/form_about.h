#pragma once

#include "ui/open_link.h"

#include <QDialog>
#include <QLabel>

class QPushButton;
class QScrollArea;

namespace sortivo::ui {

// A label or picture that reports a click of the left mouse button released over it.
class TClickableLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The "Info" window: name, version, description, usage help and credits, with links to web pages.
// Created once, hidden; every exec() shows it modally until the title bar's close button hides it again.
class TFormAbout : public QDialog {
    Q_OBJECT
  public:
    explicit TFormAbout(QWidget* parent = nullptr, LinkOpener opener = &TOpenLink::OpenLinkInShell);

    // The texts put into LabelAboutInfo and LabelUsageInfo, lines joined by CR LF.
    static QString AboutText();
    static QString UsageText();

  private slots:
    void FormShow();

    void BitBtnCheckVersionClick();
    void BitBtnVisitClick();
    void ImageDonateFlattrClick();
    void ImageDonatePayPalClick();
    void LabelCompilerClick();
    void LabelIdeClick();
    void LabelBuildSystemClick();
    void LabelUPXClick();
    void Label7ZIPClick();
    void LabelNSISClick();
    void LabelCrystalProjectIconsClick();
    void LabelNuvolaIconsClick();
    void LabelBetaTester1Click();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OpenLink(const char* address);
    void BuildSpecialThanks();

    // ---- controls, named as designed ------------------------------------------
    QLabel* ImageZentrovaLogo;
    QLabel* LabelMadeBy;
    QLabel* LabelHeader;
    QPushButton* BitBtnCheckVersion;
    QPushButton* BitBtnVisit;
    TClickableLabel* ImageDonateFlattr;
    TClickableLabel* ImageDonatePayPal;
    QScrollArea* ScrollBoxAbout;

    QLabel* LabelAbout;
    QLabel* LabelAboutInfo;
    QLabel* LabelSpace2;
    QLabel* LabelUsage;
    QLabel* LabelUsageInfo;
    QLabel* LabelSpace1;
    QLabel* LabelSpecialThanks;
    QWidget* PanelSpecialThanks;

    QLabel* LabelCompilersIde;
    TClickableLabel* LabelCompiler;
    TClickableLabel* LabelIde;
    TClickableLabel* LabelBuildSystem;
    QLabel* LabelPackers;
    TClickableLabel* LabelUPX;
    TClickableLabel* Label7ZIP;
    QLabel* LabelInstallers;
    TClickableLabel* LabelNSIS;
    QLabel* LabelIcons;
    TClickableLabel* LabelCrystalProjectIcons;
    TClickableLabel* LabelNuvolaIcons;
    QLabel* LabelBetaTesters;
    QLabel* LabelBetaTester2;
    TClickableLabel* LabelBetaTester1;

    LinkOpener opener_;
};

} // namespace sortivo::ui
