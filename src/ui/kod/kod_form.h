#pragma once

#include "ui/widgets/secondary_form.h"

class QGroupBox;
class QLabel;
class QLineEdit;

namespace abonentary {

class FlatButton;
class PickList;
class Query;
class RecordNavigator;
class ResultGrid;
class SearchPanel;

// The dialling codes of Belarus: the settlements of one region on the left, the
// settlements whose name begins with the typed text on the right, and advice on
// dialling below.
class TKodForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TKodForm(QWidget *parent = nullptr);
    ~TKodForm() override;

    // The six regions, spelt as the code table spells them.
    static const QStringList &regions();

    // Lookup by region.
    void mxFlatSpeedButton1Click();
    // Lookup by settlement.
    void mxFlatSpeedButton2Click();
    // Clear the settlement half.
    void mxFlatSpeedButton3Click();
    // Close.
    void mxFlatSpeedButton4Click();

protected:
    void FormActivate() override;

private:
    // The two searches, each with its grid and navigator, and the close button.
    void wireSearches();
    // The pick list and its button over the grid and its navigator.
    void layOutRegionHalf();
    // Two lines of instruction, the field and its buttons, the grid.
    void layOutSettlementHalf();
    // The dialling advice in three lines.
    void layOutAdvice();

    SearchPanel *m_regionSearch = nullptr;
    SearchPanel *m_settlementSearch = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    PickList *DBComboBoxEh1 = nullptr;
    QLabel *Label1 = nullptr;
    FlatButton *mxFlatSpeedButton1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    RecordNavigator *DBNavigator1 = nullptr;
    Query *Query1 = nullptr; // by region
    ResultGrid *DBGridEh1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    FlatButton *mxFlatSpeedButton2 = nullptr;
    ResultGrid *DBGridEh2 = nullptr;
    FlatButton *mxFlatSpeedButton3 = nullptr;
    Query *Query2 = nullptr; // by settlement
    RecordNavigator *DBNavigator2 = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    FlatButton *mxFlatSpeedButton4 = nullptr;
};

} // namespace abonentary
