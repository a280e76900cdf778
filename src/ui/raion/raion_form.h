#pragma once

#include "ui/widgets/secondary_form.h"

class QFrame;
class QLabel;
class QLineEdit;

namespace abonentary {

struct RowToShow;

class FlatButton;
class PickList;
class Query;
class RecordNavigator;
class ResultGrid;
class SearchPanel;

// The district search: subscribers of the district table by settlement, name
// and phone.
class TRaionForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TRaionForm(QWidget *parent = nullptr);
    ~TRaionForm() override;

    // Search.
    void mxFlatSpeedButton1Click();
    // Clear.
    void mxFlatSpeedButton2Click();
    // Close.
    void mxFlatSpeedButton4Click();
    // Shows the window, searches for the row's name and phone as if typed into the
    // fields, and makes the row current once the search has run. Returns once closed.
    void showRow(const RowToShow &row);

    Query *query() const { return Query1; }

protected:
    void FormActivate() override;

private:
    // The search over the criteria, with its grid and navigator, and the close button.
    void wireSearch();
    // The fields in two rows, the buttons stacked beside them.
    void layOutCriteria();
    // The grid over its navigator.
    void layOutResults();
    void fillSettlements();

    SearchPanel *m_search = nullptr;

    QFrame *Panel1 = nullptr;
    PickList *DBComboBoxEh1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    FlatButton *mxFlatSpeedButton1 = nullptr;
    FlatButton *mxFlatSpeedButton2 = nullptr;
    Query *Query1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QFrame *Panel2 = nullptr;
    ResultGrid *DBGridEh1 = nullptr;
    RecordNavigator *DBNavigator1 = nullptr;
    FlatButton *mxFlatSpeedButton4 = nullptr;
};

} // namespace abonentary
