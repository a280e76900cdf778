#pragma once

#include "ui/widgets/secondary_form.h"

#include <array>

class QFrame;
class QLabel;
class QLineEdit;

namespace abonentary {

class FlatButton;
class PhoneBookStore;
struct PhoneBookFields;

// The record editor: four fields of one phone book record. The phone book window
// sets its mode and caption before every showing; OK writes into the phone book
// both windows share, appending in add mode and overwriting the current record in
// edit mode.
class TAddRedForm : public SecondaryForm {
    Q_OBJECT
public:
    enum class Mode { Add = 0, Edit = 1 };
    Q_ENUM(Mode)

    explicit TAddRedForm(PhoneBookStore *book, QWidget *parent = nullptr);
    ~TAddRedForm() override;

    // The mode lives in Panel1's "Tag" property as its number, 0 or 1.
    void setMode(Mode mode);
    Mode mode() const;
    // Places the dialog in the middle of the whole desktop, all screens together.
    void centerOnDesktop();

    // OK.
    void mxFlatSpeedButton2Click();
    // Close without storing.
    void mxFlatSpeedButton1Click();

signals:
    // A record was appended: the phone book has one at least.
    void recordAdded();

protected:
    void FormActivate() override;
    void changeEvent(QEvent *event) override;

private:
    PhoneBookFields typedFields() const;
    void applyDesignSizes();

    PhoneBookStore *m_book = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QLineEdit *Edit4 = nullptr;
    FlatButton *mxFlatSpeedButton2 = nullptr;
    FlatButton *mxFlatSpeedButton1 = nullptr;
    std::array<QLineEdit *, 4> m_edits{};
};

} // namespace abonentary
