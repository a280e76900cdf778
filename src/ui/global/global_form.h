#pragma once

#include "ui/widgets/secondary_form.h"

class QFrame;
class QLabel;
class QLineEdit;

namespace abonentary {

class FlatButton;
class Query;
class ResultGrid;
class SearchPanel;

// The global search: one name and one phone searched in the district table and
// then in the town table; town results on top, district results below.
class TGlobalForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TGlobalForm(QWidget *parent = nullptr);
    ~TGlobalForm() override;

    // Search.
    void mxFlatSpeedButton1Click();
    // Clear.
    void mxFlatSpeedButton2Click();
    // Close.
    void mxFlatSpeedButton4Click();

protected:
    void FormActivate() override;

private:
    // The two searches over the same fields, each with its grid, and the close button.
    void wireSearch();
    // The name and phone fields with their buttons beside them.
    void layOutCriteria();
    // The town grid over the district grid, each under its label.
    void layOutResults();

    SearchPanel *m_search = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Edit2 = nullptr;
    FlatButton *mxFlatSpeedButton1 = nullptr;
    FlatButton *mxFlatSpeedButton2 = nullptr;
    QFrame *Panel2 = nullptr;
    QLabel *Label3 = nullptr;
    ResultGrid *DBGridEh2 = nullptr;
    QLabel *Label4 = nullptr;
    ResultGrid *DBGridEh1 = nullptr;
    FlatButton *mxFlatSpeedButton4 = nullptr;
    Query *Query1 = nullptr; // district
    Query *Query2 = nullptr; // town
};

} // namespace abonentary
