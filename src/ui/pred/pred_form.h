#pragma once

#include "ui/widgets/secondary_form.h"

#include <optional>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace abonentary {

struct RowToShow;

class FlatButton;
class Query;
class RecordNavigator;
class ResultGrid;
class SearchPanel;
struct PrintSection;

// The organizations window: departments and phones of the town's organizations
// by any part of the name and by phone, and the address of the organization
// whose name the user clicks.
class TPredForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TPredForm(QWidget *parent = nullptr);
    ~TPredForm() override;

    // Search.
    void mxFlatSpeedButton1Click();
    // Clear.
    void mxFlatSpeedButton2Click();
    // Close.
    void mxFlatSpeedButton4Click();
    // Address lookup for the current row, run by a click on a data cell of the names grid.
    // It starts the lookup and returns; the labels are filled when the address is found.
    void DBGridEh2CellClick();
    // Shows the window, searches for the organization's name alone, so that every
    // department of it is listed, makes the row current and looks its address up.
    // Returns once closed.
    void showRow(const RowToShow &row);

protected:
    void FormActivate() override;

private:
    // The organizations search fills both grids; the address follows a click on a name.
    void wireSearch();
    // The grids' titles and heights.
    void styleGrids();
    // The criteria panel.
    void layOutCriteria();
    // The address group: the settlement above, the street, house and flat below.
    void layOutAddress();
    void emptyAddress();
    // Fills the address labels from the address query's result.
    void showAddress();
    void showAddressValue(QLabel *value, const std::optional<QString> &text);
    // A printed result gets each organization's address under its name.
    void addressesUnderNames(PrintSection &section) const;

    SearchPanel *m_search = nullptr;
    QFrame *Panel1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    Query *Query1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Edit2 = nullptr;
    FlatButton *mxFlatSpeedButton1 = nullptr;
    FlatButton *mxFlatSpeedButton2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label10 = nullptr;
    Query *Query2 = nullptr;
    QFrame *Panel2 = nullptr;
    ResultGrid *DBGridEh2 = nullptr;
    ResultGrid *DBGridEh1 = nullptr;
    RecordNavigator *DBNavigator1 = nullptr;
    FlatButton *mxFlatSpeedButton4 = nullptr;
};

} // namespace abonentary
