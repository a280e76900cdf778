#pragma once

#include "ui/addred/addred_form.h"
#include "ui/widgets/secondary_form.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;

namespace abonentary {

struct RowToShow;

class FlatButton;
class PhoneBookStore;
class RecordNavigator;
class ResultGrid;

// The personal phone book: the user's own table "basamy.db" in the working
// directory, with a quick search by name, and adding, editing and deleting
// through the record editor and the toolbar or the grid's context menu.
class TKnigaForm : public SecondaryForm {
    Q_OBJECT
public:
    // The window shows `table`, which its record editor writes too.
    explicit TKnigaForm(PhoneBookStore *table, QWidget *parent = nullptr);
    ~TKnigaForm() override;

    // The record editor that Add and Edit show; it shares this window's table.
    void setEditor(TAddRedForm *editor);

    // The table the grid shows and the record editor writes.
    PhoneBookStore *table() const { return Table1; }
    // Closes the table, open or not, at the program's exit.
    void closeTable() noexcept;

    // Shows the window with the record of that row id current. Returns once closed.
    void showRow(const RowToShow &row);

    // Delete, edit and delete all share one enabled state.
    void setRecordButtonsEnabled(bool enabled);
    bool recordButtonsEnabled() const;

    // Add.
    void mxFlatSpeedButton1Click();
    // Delete the current record.
    void mxFlatSpeedButton2Click();
    // Edit the current record.
    void mxFlatSpeedButton3Click();
    // Delete all records.
    void mxFlatSpeedButton4Click();
    // Clear the quick search.
    void mxFlatSpeedButton5Click();
    // Close.
    void mxFlatSpeedButton6Click();
    // Import a vCard or CSV file, after a preview of what it adds.
    void N5Click();
    // Export the phone book as vCard or CSV.
    void N6Click();
    // Undo the last import of this run.
    void N7Click();

protected:
    void FormActivate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void Edit1Change();
    // The grid's context menu with its shortcuts.
    void createPopupMenu();
    // The record buttons, the quick search and the close button in one row.
    void layOutToolbar();
    // Tab order, the buttons' handlers, the quick search and Esc.
    void wireControls();
    void applyDesignSizes();
    void showEditor(TAddRedForm::Mode mode, const QString &caption);
    QAction *addMenuItem(const QString &objectName, const QString &caption, const QKeySequence &shortcut,
                         void (TKnigaForm::*handler)());
    // The exchange items: after the record items, their shortcuts for the whole window.
    void addExchangeItems();
    // Printing and saving as PDF, after the exchange items.
    void addPrintItems();

    PhoneBookStore *Table1 = nullptr;
    TAddRedForm *m_editor = nullptr;
    QFrame *Panel1 = nullptr;
    FlatButton *mxFlatSpeedButton1 = nullptr;
    FlatButton *mxFlatSpeedButton2 = nullptr;
    FlatButton *mxFlatSpeedButton3 = nullptr;
    FlatButton *mxFlatSpeedButton4 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    FlatButton *mxFlatSpeedButton5 = nullptr;
    FlatButton *mxFlatSpeedButton6 = nullptr;
    QFrame *Panel2 = nullptr;
    ResultGrid *DBGridEh1 = nullptr;
    RecordNavigator *DBNavigator1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
};

} // namespace abonentary
