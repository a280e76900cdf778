#pragma once

#include "ui/main/side_bar.h"
#include "ui/shell/application_title.h"

#include <QMainWindow>
#include <QMargins>
#include <QMetaObject>
#include <QRect>
#include <QStringView>

#include <memory>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScreen;
class QStatusBar;
class QVBoxLayout;

namespace abonentary {

class DirectorySearchBox;
class FlatButton;
class Query;
class RecordNavigator;
class ResultGrid;
class SearchPanel;
class SecondaryForm;
struct RowToShow;

// The main window: the side bar with the system's eight commands, and the town search.
// It covers the desktop's work area and follows it; closing it ends the run.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Runs the command of a side-bar item.
    void SideBarItemClick(SideBarCommand command);
    // Search and Clear of the town search.
    void mxFlatSpeedButton1Click();
    void mxFlatSpeedButton2Click();
    // Searches the town for the row's name and phone, as if typed into the fields, and
    // makes the row current in the grid once the search has run.
    void showRow(const RowToShow &row);
    // Whether the archive is being unpacked (the last of the start-up steps).
    bool isExtracting() const { return m_extraction != nullptr; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createSideBar();
    void createTownSearch(QWidget *parent);
    // The town's heading beside the whole-directory search, whose results open over the town search.
    void addHeadingRow(QVBoxLayout *layout, QWidget *parent);
    // The criteria panel: the fields in a row, Search and Clear after them.
    QList<QLineEdit *> createCriteriaPanel(QWidget *parent, int gap);
    QList<QLineEdit *> addCriteriaFields(QGridLayout *criteria);
    QHBoxLayout *createCriteriaButtons();
    // The town search over the fields, shown in the grid.
    void wireTownSearch(const QList<QLineEdit *> &edits);
    // The activation steps, run on the first activation of the run only.
    void FormActivate();
    // Starts unpacking the archive in a worker and returns; finishExtraction() reports.
    void extractArchive();
    void finishExtraction();
    // Stops an extraction still running and waits for its worker: the tables are about to go.
    void stopExtraction();
    void showSecondary(SecondaryForm *form);
    void fitToWorkArea(const QRect &area);
    void followScreen(QScreen *screen);

    // The controls, by the names tests and screen readers know them by.
    SideBarWidget *SideBar = nullptr;
    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    ResultGrid *DBGridEh1 = nullptr;
    Query *Query1 = nullptr;
    QFrame *Panel4 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *Edit4 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *Edit5 = nullptr;
    FlatButton *mxFlatSpeedButton1 = nullptr;
    FlatButton *mxFlatSpeedButton2 = nullptr;
    RecordNavigator *DBNavigator1 = nullptr;
    QLabel *Label6 = nullptr;
    QStatusBar *StatusBar1 = nullptr;

    struct Extraction;
    SearchPanel *m_search = nullptr;
    DirectorySearchBox *m_directorySearch = nullptr;
    std::unique_ptr<Extraction> m_extraction;
    bool m_activated = false;
    bool m_asking = false;
    bool m_closing = false;
    QMetaObject::Connection m_screenConnection;
    QRect m_workArea;       // the area the window covers
    QMargins m_fittedFrame; // the frame it was fitted with
};

} // namespace abonentary
