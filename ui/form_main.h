#pragma once

#include "competitors/competitor_file.h"
#include "competitors/competitor_pool.h"
#include "competitors/table_file.h"
#include "extraction/fingerprint.h"
#include "extraction/random_source.h"
#include "extraction/seeded_draw.h"
#include "extraction/winners_list.h"
#include "settings/settings_profile.h"
#include "ui/file_dialog.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sortivo::ui {

class LinesEdit;
class LinesView;
class TSpinEdit;
class UserDialogs;

// What the main window needs from the world outside it. Tests replace any of
// these; the program leaves them empty and gets the real ones.
struct FormMainServices {
    UserDialogs* dialogs = nullptr;                             // file dialogs and message boxes
    std::unique_ptr<RandomSource> random;                       // the draw's random source
    std::function<LocalDateTime()> clock;                       // local date and time of a draw's header
    std::function<std::chrono::system_clock::time_point()> now; // the instant of a draw, for its record
    std::function<void(int milliseconds)> pause;                // the visual effect's pauses
    std::function<void()> terminate;                            // "kill the program" from the error report
    std::function<void()> showAbout;                            // the "Info" button
    char timeSeparator = 0;                                     // 0: the locale's, read at start-up
};

// The main window. Its controls, dialogs and handlers keep their designed
// names and are its own: others reach the controls by object name, as a user
// does, and run commands by pressing the buttons.
class TFormMain final : public QWidget, private SettingsTarget {
    Q_OBJECT
  public:
    explicit TFormMain(FormMainServices services = {}, QWidget* parent = nullptr);
    ~TFormMain() override;

    // ---- what the window holds, for reading ---------------------------------
    const CompetitorPool& Competitors() const { return pool_; }
    // The winners box's lines, in full.
    std::vector<std::string> WinnerLines() const;
    // The lines of the excluded-competitors box, as bytes.
    std::vector<std::string> ExcludedLines() const;
    std::string SettingsPath() const;

    // Files dropped on the window or named on the command line: each one is
    // its own command, so a failed one is reported and the rest still come in.
    void AddCompetitorFiles(const std::vector<std::string>& paths);
    // Re-renders the competitors box from the pool.
    void ShowCompetitors();
    // The same, with line `row` current and in view instead of the last one.
    void ShowCompetitorsAt(size_t row);

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private slots:
    void FormCreate();
    void ButtonAddPlayersClick();
    void BitBtnSaveCompetitorsClick();
    void ButtonRemoveAllPlayersClick();
    void ButtonMakeExtractionsClick();
    void BitBtnSaveWinnersClick();
    void ButtonClearAllExtractionsClick();
    void BitBtnProfileLoadClick();
    void BitBtnProfileSaveClick();
    void BitBtnInfoClick();
    void BitBtnCloseClick();
    void SeededExtractionsClick();
    void ReplaceWinnerClick();
    void SaveDrawRecordClick();
    void SaveNamesListClick();
    void RemoveSelectedCompetitorsClick();
    void RemoveExcludedCompetitorsClick();
    void NextRoundClick();
    void UndoClick();
    void AddTableClick();

  private:
    struct DrawState;
    // One step Ctrl+Z takes back: what it undoes, for the menus, and how.
    struct UndoStep {
        QString what;
        std::function<void()> undo;
    };

    // ---- operations of the commands -------------------------------------------
    void CaptureExcludedCompetitors();
    void ClearCompetitors();
    // Capture, parse, show; a .csv or .tsv file, or any with asTable, is read
    // as a table, its name column asked for when it is not known yet (always
    // with asTable).
    void AddCompetitorsFromFile(const std::string& path, bool asTable = false);
    // How to read the table at `path`: the profile's columns when its header
    // has them, else the ones the column dialog picks (kept for the profile).
    // With `ask` (the explicit "Add competitors from a table"), the dialog is
    // shown whatever is known, the known columns chosen at first. Nothing
    // when the organiser cancels.
    std::optional<TableRequest> TableRequestFor(const std::string& path, bool ask);
    void AddExcludedFromFile(const std::string& path); // the file's lines, after the box's
    void MakeExtractions();
    void FlashWinners(bool visualEffect);
    void ClearWinners();
    // Clears the winners box; what it held comes back with Ctrl+Z.
    void ClearWinnersUndoably(const QString& what);
    // Removes these pool entries as one step Ctrl+Z takes back; `done` says
    // what happened, under the competitors box.
    void RemoveCompetitors(std::vector<size_t> positions, const QString& undo, const QString& done);
    // The positions of the competitors that are in the excluded box now.
    std::vector<size_t> ExcludedInPool() const;
    // Before a draw: tells of competitors that are in the excluded box and
    // offers to remove them. False when the user cancels the draw.
    bool ExcludedCheckedBeforeDraw(bool seeded);
    void NextRound();
    void PushUndo(QString what, std::function<void()> undo);
    void Undo();
    // The pool changed: a draw made before no longer matches it.
    void PoolChanged();
    void ShowCounts();
    void ShowCompetitorsStatus();
    void LoadSettingsFromFile(const std::string& path);
    void SaveSettingsToFile(const std::string& path);
    ParsePatterns Patterns() const;

    // Runs one command; a failure it throws goes to the error report and never
    // further. Returns false when the command failed.
    bool RunCommand(const std::function<void()>& command);
    // The closing handler: saves the default profile. False keeps the window open.
    bool FormClose();
    void BuildControls();
    // Lays the controls out as designed at the designed font size; a larger
    // font or a longer caption makes room, and the window grows with it.
    void BuildLayouts();
    // The designed fonts and box widths, scaled to the application font.
    void ApplyDesignedFonts();
    void ShowInformation(std::string_view message);
    // `fileLine`, when not empty, names the file the failure is about.
    void ReportError(const QString& message, const QString& fileLine = {});
    void SetWinnersBackground(const QColor& colour);
    void BuildDrawActions();
    void MakeSeededExtractions();
    void ReplaceWinner();
    // Starts the winners box over with a draw; false when it is refused.
    bool StartDraw(const std::shared_ptr<RandomSource>& source, std::optional<std::string> seed,
                   std::optional<Sha256Digest> fingerprint, size_t n, uint32_t k, bool allowDuplicates,
                   bool visualEffect);
    void ShowWinners();
    void RenderWinners();
    // The draw in the winners box, if the pool is still the one it was drawn
    // from; otherwise tells the user and returns null.
    const DrawState* CurrentDraw();
    Sha256Digest PoolFingerprint() const;

    // SettingsTarget: a profile load applies itself here, step by step.
    void SetParseFrom(std::string value) override;
    void SetParseTo(std::string value) override;
    void SetHowManyWinners(int value) override;
    void SetAllowDuplicateWinners(bool value) override;
    void SetEnableVisualEffect(bool value) override;
    void SetRepeatsAreTickets(bool value) override;
    void ClearExcludedCompetitors() override;
    void SetExcludedCompetitors(std::vector<std::string> lines) override;
    void SetTableNameColumn(std::string value) override;
    void SetTableSeparator(std::string value) override;
    void SetTableTicketColumn(std::string value) override;

    static void KeepSingleLine(QLineEdit* edit);
    // The start-up profile's load stopped at a bad value: the file is copied
    // aside before the close rewrites it. Returns what the report adds.
    std::string KeepStartupProfileAside() const;

    // ---- controls, named as designed ------------------------------------------
    QGroupBox* GroupBoxPlayers;
    QPushButton* BitBtnAddCompetitors;
    QPushButton* BitBtnSaveCompetitors;
    QPushButton* BitBtnClearAllCompetitors;
    QLabel* Image1;
    LinesView* MemoPlayers;
    QLabel* LabelCompetitorsStatus; // the last add's summary, and what the last removal did
    QGroupBox* GroupBoxWinners;
    QPushButton* BitBtnMakeExtractions;
    QPushButton* BitBtnSaveWinners;
    QPushButton* BitBtnClearAllWinners;
    QLabel* Image2;
    LinesView* MemoWinners;
    QGroupBox* GroupBoxSettings;
    QLabel* LabelParseFrom;
    QLineEdit* EditParseFrom;
    QLabel* LabelParseTo;
    QLineEdit* EditParseTo;
    QLabel* LabelHowManyWinners;
    TSpinEdit* SpinEditHowManyWinners;
    QCheckBox* CheckBoxAllowDuplicateWinners;
    QCheckBox* CheckBoxEnableVisualEffect;
    QCheckBox* CheckBoxRepeatsAreTickets;
    QLabel* LabelExcludedCompetitors;
    LinesEdit* MemoExcludedCompetitors;
    QPushButton* BitBtnClose;
    QPushButton* BitBtnInfo;
    QGroupBox* GroupBoxProfiles;
    QPushButton* BitBtnProfileLoad;
    QPushButton* BitBtnProfileSave;

    TFileDialog OpenDialogAddPlayers;
    TFileDialog SaveDialogPlayers;
    TFileDialog SaveDialogWinners;
    TFileDialog OpenDialogProfileLoad;
    TFileDialog SaveDialogProfileSave;
    TFileDialog SaveDialogDrawRecord;
    TFileDialog SaveDialogNamesList;

    // The winners box's commands for draws anyone can check, on its context
    // menu and on keyboard shortcuts.
    QAction* ActionSeededExtractions;
    QAction* ActionReplaceWinner;
    QAction* ActionSaveDrawRecord;
    QAction* ActionSaveNamesList;
    QAction* ActionNextRound;
    // The competitors box's commands, on its context menu.
    QAction* ActionRemoveCompetitors;
    QAction* ActionRemoveExcluded;
    // "Add competitors" for a file read as a table whatever its extension.
    QAction* ActionAddTable;
    // Ctrl+Z anywhere but in an edit, on both boxes' menus.
    QAction* ActionUndo;

    // ---- state --------------------------------------------------------------------
    FormMainServices services_;
    std::unique_ptr<UserDialogs> ownDialogs_;
    UserDialogs* dialogs_ = nullptr;
    std::string startupDirectory_;
    char timeSeparator_ = ':';
    bool centred_ = false;

    CompetitorPool pool_;
    // The profile's TableNameColumn, TableSeparator and TableTicketColumn, as
    // it spells them.
    std::string tableNameColumn_, tableSeparator_, tableTicketColumn_;
    // Which content the pool has: a change gives it a new number, and undoing
    // the change gives back the number it had, with the content.
    uint64_t poolVersion_ = 0;
    uint64_t lastPoolVersion_ = 0;
    QString addSummary_; // what the last add did
    QString poolNote_;   // what the last removal or undo did
    std::vector<UndoStep> undo_;
    WinnersList winners_;
    std::shared_ptr<RandomSource> random_; // the system draw's source
    std::unique_ptr<DrawState> draw_;      // the draw in the winners box
};

} // namespace sortivo::ui
